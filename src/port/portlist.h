#pragma once

#include "serialcombo.h"

// The port selector's source on this machine: the serial ports the system lists, as
// "NAME - description", and the naming rule of PortName.
PortSource systemPortSource();

// Starts listing the serial ports on a thread of its own; the next list asked for takes that
// one instead of listing them itself. Called before the application object exists, so the
// listing (a walk through every tty the system has) runs alongside the rest of start-up.
void prefetchSerialPorts();
