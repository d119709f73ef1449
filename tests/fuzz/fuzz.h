#pragma once

// Shared by the fuzz targets: each defines LLVMFuzzerInitialize and LLVMFuzzerTestOneInput, and
// is linked either with libFuzzer or with replay.cpp, which runs saved inputs through it.

#include <QByteArray>
#include <QGuiApplication>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace Fuzz {

/// The input as bytes, without a copy.
inline QByteArray bytes(const uint8_t* data, size_t size)
{
    return QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
}

/// An application of type App on the offscreen platform, made once for the whole run.
template <typename App> void makeApplication(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt's own diagnostics for bad input would flood the fuzzer's output.
    qputenv("QT_LOGGING_RULES", "*.debug=false;*.warning=false");
    // Never destroyed: the targets keep Qt objects in statics that outlive any exit order.
    static App* app = nullptr;
    if (!app)
        app = new App(*argc, *argv);
}

} // namespace Fuzz
