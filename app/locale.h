#pragma once

/// Turkish for the whole program, whatever the system's language settings say: the default
/// QLocale becomes Turkish (Turkey), so numbers read and show as 1.234,56, dates as
/// 21.12.2026 and the calendar names the months in Turkish, and Qt's own Turkish translations
/// are installed, so the standard dialogs speak Turkish ("İptal", "Dosya adı"). Runs before any
/// window is made: a widget takes its locale when it is created. Calling it again changes
/// nothing.
void setUpTurkish();

/// True when Qt's Turkish translations were found and installed.
bool qtTranslationsLoaded();
