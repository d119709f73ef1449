#pragma once

class QTextStream;

/// veltra-db's standard output and error streams, shared by every command so that what they
/// print stays in order.
namespace Console {
QTextStream& out();
QTextStream& err();
} // namespace Console
