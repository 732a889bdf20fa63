#pragma once

// Settings for the whole process that must be made before the QApplication exists; main()
// calls it first.
void prepareProcess();
