#pragma once

#include <QStringList>
#include <QTextStream>

/// veltra-db import DIR customers|stock|units FILE [options], or --server URI in place of DIR
int importCommand(const QStringList& args, QTextStream& out, QTextStream& err);
/// veltra-db export DIR customers|stock|units FILE.csv|FILE.xlsx
int exportCommand(const QStringList& args, QTextStream& out, QTextStream& err);

extern const char16_t kImportHelp[];
extern const char16_t kExportHelp[];
