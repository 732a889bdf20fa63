#pragma once

// Settings for the whole process that must be made before the QApplication exists, and work
// that can start before it; main() calls it first.
void prepareProcess();
