#pragma once

#include <QObject>
#include <QString>

class QSocketNotifier;

namespace q410sim {

// The serial side: a pseudo-terminal in raw mode. The simulator holds the master; a client
// opens the slave path like any serial port. A slave descriptor is kept open here so that the
// terminal stays usable across any number of client opens and closes.
class PtyPort : public QObject {
    Q_OBJECT
public:
    explicit PtyPort(QObject* parent = nullptr);
    ~PtyPort() override;

    // link: optional path of a symbolic link to the slave, replaced if it exists.
    bool open(const QString& link, QString* error);
    QString slavePath() const { return m_slavePath; }
    bool isOpen() const { return m_master >= 0; }
    // Writes the bytes in one piece.
    void write(const QByteArray& bytes);
    // Closes both ends and removes the link: the port vanishes as an unplugged adapter does.
    void close();
    // Closes once the client has read what was written (or after a second at most), so that
    // the last reply is not lost with the terminal.
    void closeWhenDrained();

signals:
    void received(const QByteArray& burst);

private:
    void readAvailable();
    int pendingForClient() const;

    int m_master = -1;
    int m_slave = -1;
    QString m_slavePath;
    QString m_link;
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace q410sim
