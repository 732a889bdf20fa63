#pragma once

// Settings for the whole process that must be made before the QApplication exists, and work
// that can start before it; main() calls it first.
void prepareProcess();

// A reader that goes away (a log written into a pipe) must fail the write, not end the process.
void ignoreBrokenPipes();

// Hands the memory freed since to the system, where the allocator would keep it for later.
void handFreedMemoryBack();
