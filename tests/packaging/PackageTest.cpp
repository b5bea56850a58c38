// The Debian package made from this build: its control fields, its exact file list, the
// dependencies found from the programs' shared libraries, and the programs run from a copy
// unpacked into a temporary root (with no display, as on a machine without a desktop).
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QString kAppId = QStringLiteral(LUCIVOLT_APP_ID);
const QString kVersion = QStringLiteral(LUCIVOLT_VERSION);
const QStringList kPrograms = {QStringLiteral("lucivolt"), QStringLiteral("lucivolt-run"),
                               QStringLiteral("q410"), QStringLiteral("q410-sim")};

struct Output {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs a program to its end. Without a display: no DISPLAY, no Wayland, no Qt platform.
Output run(const QString& program, const QStringList& args) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    Output o;
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        o.err = program + QStringLiteral(" did not finish");
        return o;
    }
    o.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    o.out = QString::fromUtf8(p.readAllStandardOutput());
    o.err = QString::fromUtf8(p.readAllStandardError());
    return o;
}

QString debPath() {
    const QStringList debs =
        QDir(QStringLiteral(LUCIVOLT_PACKAGE_DIR)).entryList({QStringLiteral("*.deb")});
    return debs.size() == 1 ? QStringLiteral(LUCIVOLT_PACKAGE_DIR "/") + debs.first() : QString();
}

QString field(const QString& name) {
    return run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), debPath(), name}).out.trimmed();
}

class DebPackage : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(debPath().isEmpty()) << "no single .deb in " LUCIVOLT_PACKAGE_DIR;
    }
};

TEST_F(DebPackage, CarriesTheApplicationsNameAndVersion) {
    const QString arch =
        run(QStringLiteral("dpkg"), {QStringLiteral("--print-architecture")}).out.trimmed();
    EXPECT_EQ(field(QStringLiteral("Package")), QStringLiteral("lucivolt"));
    EXPECT_EQ(field(QStringLiteral("Version")), kVersion);
    EXPECT_EQ(field(QStringLiteral("Architecture")), arch);
    EXPECT_EQ(QFileInfo(debPath()).fileName(),
              QStringLiteral("lucivolt_%1_%2.deb").arg(kVersion, arch));
}

// Every file of the package with its mode and owner: the programs, the desktop files and the
// manual pages, and nothing of the build tree (tests, libraries, headers).
TEST_F(DebPackage, HoldsExactlyTheProgramsAndTheirDesktopFiles) {
    const Output listing = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-c"), debPath()});
    ASSERT_EQ(listing.exitCode, 0) << listing.err.toStdString();
    QStringList files;
    for (const QString& line : listing.out.split(u'\n', Qt::SkipEmptyParts)) {
        // "-rwxr-xr-x root/root 123 2024-01-01 12:00 ./usr/bin/lucivolt"
        const QStringList cols = line.simplified().split(u' ');
        ASSERT_GE(cols.size(), 6) << line.toStdString();
        if (cols[0].startsWith(u'd'))
            continue;
        files.append(cols[0] + u' ' + cols[1] + u' ' + cols[5]);
    }
    files.sort();

    QStringList expected;
    for (const QString& program : kPrograms) {
        expected.append(QStringLiteral("-rwxr-xr-x root/root ./usr/bin/") + program);
        expected.append(
            QStringLiteral("-rw-r--r-- root/root ./usr/share/man/man1/%1.1.gz").arg(program));
    }
    const QString data = QStringLiteral("-rw-r--r-- root/root ./usr/share/");
    expected.append(data + QStringLiteral("applications/%1.desktop").arg(kAppId));
    expected.append(data + QStringLiteral("metainfo/%1.metainfo.xml").arg(kAppId));
    for (const int size : {16, 32, 48, 64, 128, 256})
        expected.append(data +
                        QStringLiteral("icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(kAppId));
    expected.append(data + QStringLiteral("icons/hicolor/scalable/apps/%1.svg").arg(kAppId));
    expected.sort();
    EXPECT_EQ(files.join(u'\n').toStdString(), expected.join(u'\n').toStdString());
}

// Depends comes from the programs' shared libraries: the Qt 6 libraries and QCustomPlot built
// for Qt 6, with no development package and nothing of Qt 5.
TEST_F(DebPackage, DependsOnTheQt6AndQCustomPlotLibrariesItLinks) {
    const QString depends = field(QStringLiteral("Depends"));
    QStringList names;
    static const QRegularExpression separator(QStringLiteral("\\s*[,|]\\s*"));
    for (const QString& dependency : depends.split(separator, Qt::SkipEmptyParts))
        names.append(dependency.section(u' ', 0, 0));
    for (const char* needed : {"libqt6core6", "libqt6gui6", "libqt6widgets6", "libqt6network6",
                               "libqt6serialport6", "libqcustomplot2.1-qt6", "libc6", "libstdc++6"})
        EXPECT_TRUE(names.contains(QString::fromLatin1(needed)))
            << needed << " in " << depends.toStdString();
    for (const QString& name : names) {
        EXPECT_FALSE(name.endsWith(QStringLiteral("-dev"))) << name.toStdString();
        if (name.contains(QStringLiteral("qt"), Qt::CaseInsensitive)) {
            EXPECT_TRUE(name.contains(QStringLiteral("qt6"))) << name.toStdString();
        }
    }
}

// The package unpacked into a temporary root, as dpkg would install it under /.
class DebPackageUnpacked : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_root = new QTemporaryDir;
        const Output x =
            run(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), debPath(), s_root->path()});
        s_unpacked = !debPath().isEmpty() && x.exitCode == 0;
    }
    static void TearDownTestSuite() {
        delete s_root;
        s_root = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(s_unpacked) << "the package did not unpack"; }
    static QString path(const QString& relative) { return s_root->filePath(relative); }

    static inline QTemporaryDir* s_root = nullptr;
    static inline bool s_unpacked = false;
};

// Each program answers --version with its name and the application's version, and --help with
// its usage, from the unpacked tree and without a display. Qt options given to lucivolt beside
// --version do not get in the way.
TEST_F(DebPackageUnpacked, EveryProgramAnswersVersionAndHelpWithoutADisplay) {
    for (const QString& program : kPrograms) {
        SCOPED_TRACE(program.toStdString());
        const QString exe = path(QStringLiteral("usr/bin/") + program);
        const Output version = run(exe, {QStringLiteral("--version")});
        EXPECT_EQ(version.exitCode, 0) << version.err.toStdString();
        EXPECT_EQ(version.out, program + u' ' + kVersion + u'\n');
        const Output help = run(exe, {QStringLiteral("--help")});
        EXPECT_EQ(help.exitCode, 0) << help.err.toStdString();
        EXPECT_TRUE(help.out.startsWith(QStringLiteral("Usage:"))) << help.out.toStdString();
        EXPECT_TRUE(help.out.contains(QStringLiteral("--version"))) << help.out.toStdString();
    }
    const Output withQtOptions =
        run(path(QStringLiteral("usr/bin/lucivolt")),
            {QStringLiteral("-platform"), QStringLiteral("xcb"), QStringLiteral("-v")});
    EXPECT_EQ(withQtOptions.exitCode, 0) << withQtOptions.err.toStdString();
    EXPECT_EQ(withQtOptions.out, QStringLiteral("lucivolt ") + kVersion + u'\n');
}

// The desktop entry starts the installed program and names the installed icon; it and the
// metainfo pass the desktop's own validators.
TEST_F(DebPackageUnpacked, DesktopEntryAndMetainfoAreValid) {
    const QString entry = path(QStringLiteral("usr/share/applications/%1.desktop").arg(kAppId));
    const QString metainfo = path(QStringLiteral("usr/share/metainfo/%1.metainfo.xml").arg(kAppId));
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    EXPECT_TRUE(lines.contains(QStringLiteral("Exec=lucivolt")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Icon=") + kAppId));
    EXPECT_TRUE(lines.contains(QStringLiteral("Name=Lucivolt")));

    if (QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate")).isEmpty())
        GTEST_SKIP() << "desktop-file-validate is not installed";
    const Output desktop = run(QStringLiteral("desktop-file-validate"), {entry});
    EXPECT_EQ(desktop.exitCode, 0);
    EXPECT_EQ(desktop.out + desktop.err, QString());
    if (QStandardPaths::findExecutable(QStringLiteral("appstreamcli")).isEmpty())
        GTEST_SKIP() << "appstreamcli is not installed";
    const Output appstream =
        run(QStringLiteral("appstreamcli"),
            {QStringLiteral("validate"), QStringLiteral("--no-net"), metainfo});
    EXPECT_EQ(appstream.exitCode, 0) << appstream.out.toStdString();
}

// Each manual page formats without a warning from the formatter.
TEST_F(DebPackageUnpacked, ManualPagesFormatCleanly) {
    if (QStandardPaths::findExecutable(QStringLiteral("man")).isEmpty())
        GTEST_SKIP() << "man is not installed";
    for (const QString& program : kPrograms) {
        SCOPED_TRACE(program.toStdString());
        const Output page = run(QStringLiteral("man"),
                                {QStringLiteral("--warnings=w"), QStringLiteral("-l"),
                                 path(QStringLiteral("usr/share/man/man1/%1.1.gz").arg(program))});
        EXPECT_EQ(page.exitCode, 0);
        EXPECT_EQ(page.err, QString());
        EXPECT_TRUE(page.out.contains(program)) << page.out.toStdString();
    }
}

} // namespace
