#pragma once

#include <QString>
#include <QTemporaryDir>

/// For tests: a view of a directory that its user may not write. Where permissions bind, the
/// directory and its files lose their write bits; as root, where they do not, a read-only bind
/// mount of the directory is made. `reason()` says why neither could be had.
class ReadOnlyView
{
public:
    explicit ReadOnlyView(const QString& dir);
    ~ReadOnlyView();
    ReadOnlyView(const ReadOnlyView&) = delete;
    ReadOnlyView& operator=(const ReadOnlyView&) = delete;

    bool isValid() const { return m_reason.isEmpty(); }
    QString reason() const { return m_reason; }
    /// The read-only directory.
    QString path() const { return m_path; }

private:
    QString m_source;
    QString m_path;
    QString m_reason;
    bool m_mounted = false;
    QTemporaryDir m_mountPoint;
};
