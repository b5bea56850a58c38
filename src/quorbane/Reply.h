#pragma once

#include <QString>
#include <QStringList>
#include <QVector>
#include <variant>

namespace quorbane {

// A formatted reply: nothing (no connection was open), a text, a list of texts, a number, an
// array of numbers or a matrix of numbers (a list of rows).
class Reply {
public:
    using Matrix = QVector<QVector<double>>;
    using Value = std::variant<std::monostate, QString, QStringList, double, QVector<double>, Matrix>;

    Reply() = default;
    Reply(Value v) : m_value(std::move(v)) {}

    bool isNothing() const { return std::holds_alternative<std::monostate>(m_value); }
    bool isText() const { return std::holds_alternative<QString>(m_value); }
    bool isTextList() const { return std::holds_alternative<QStringList>(m_value); }
    bool isNumber() const { return std::holds_alternative<double>(m_value); }
    bool isArray() const { return std::holds_alternative<QVector<double>>(m_value); }
    bool isMatrix() const { return std::holds_alternative<Matrix>(m_value); }

    QString text() const { return std::get<QString>(m_value); }
    QStringList textList() const { return std::get<QStringList>(m_value); }
    double number() const { return std::get<double>(m_value); }
    QVector<double> array() const { return std::get<QVector<double>>(m_value); }
    Matrix matrix() const { return std::get<Matrix>(m_value); }

    const Value& value() const { return m_value; }
    bool operator==(const Reply&) const = default;

private:
    Value m_value;
};

} // namespace quorbane
