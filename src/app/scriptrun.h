#pragma once

struct CommandLine;

// Runs the script of the command line (--run) against its port with no window: it needs a
// QCoreApplication only, and no display. What the script prints goes to standard output,
// what the session says (errors included) to standard error. Returns the exit status: 0 when
// the script ended, N for exit(N), 2 when it failed, 3 when the port did not open, 130 and
// 143 when SIGINT or SIGTERM ended it.
int runScript(const CommandLine &line);
