#pragma once

class Forms;

/// The program's own settings of the application object: its name (the title "Veltra") and
/// the compact 8-point font the window layouts are measured for (Liberation Sans where it is
/// installed, otherwise the system's family).
void setUpApplication();

/// Start-up and the run: finds the data directory (`--data`, the working directory, the
/// user's own), takes the directory's lock (another program holding it ends this one with exit
/// code 1, touching nothing), upgrades table files of an older version and removes stale
/// super-journals; a directory the user may not write is opened read-only instead, with none of
/// these. Then creates the windows, shows the maximised main window and runs the event loop; a
/// normal end takes a copy of the tables before the lock is let go. An error while starting is
/// shown by the default error display and the program ends with exit code 1, without showing
/// the main window. `runLoop` = false returns right after showing (for tests); the lock is then
/// held until the windows are destroyed.
int runVeltra(bool runLoop = true, Forms** made = nullptr);
