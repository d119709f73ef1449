#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

/// Base of every error the program raises on purpose; the handler guard shows its message.
class VeltraError : public std::exception
{
public:
    explicit VeltraError(QString message);
    const QString& message() const noexcept { return m_message; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

/// An error of the table engine ("Key violation", "Dataset not in edit or insert mode", ...).
class EngineError : public VeltraError
{
public:
    using VeltraError::VeltraError;
};

/// A record another workstation changed or deleted since its edit began: the edit was not
/// stored ("Kayıt başka bir kullanıcı tarafından değiştirildi.").
class ChangedElsewhereError final : public EngineError
{
public:
    using EngineError::EngineError;
};

/// Arithmetic and conversion errors ("Floating point division by zero",
/// "'x' is not a valid integer value").
class ConvertError : public VeltraError
{
public:
    using VeltraError::VeltraError;
};
