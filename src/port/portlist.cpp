/*
 * Turns the system's serial ports into the selector's entries, taking a list fetched ahead on
 * another thread when one is pending.
 */
#include "portlist.h"

#include "localport.h"
#include "portname.h"

#include <future>

namespace {

std::future<QList<SystemPort>> &prefetchedPorts()
{
    static std::future<QList<SystemPort>> ports;
    return ports;
}

QList<SystemPort> availablePorts()
{
    // get() blocks until a listing still running ends, and leaves the future without a state,
    // which makes valid() false next time.
    std::future<QList<SystemPort>> &prefetched = prefetchedPorts();
    // A prefetched list serves once; later lists are fresh.
    return prefetched.valid() ? prefetched.get() : LocalPort::systemPorts();
}

QStringList portItems()
{
    QStringList items;
    const auto ports = availablePorts();
    for (const SystemPort &port : ports) {
        items << port.name + QStringLiteral(" - ") + port.description;
    }
    return items;
}

} // namespace

PortSource systemPortSource()
{
    return {portItems, PortName::fromText, PortName::openPath};
}

void prefetchSerialPorts()
{
    // The default launch policy could put the listing off until get().
    prefetchedPorts() = std::async(std::launch::async, &LocalPort::systemPorts);
}
