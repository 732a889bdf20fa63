#pragma once

#include <QString>

#include <functional>

class QAction;

// Keeps a tool tip naming `action`'s key as the key changes: a macro may take the key and
// give it back. `format` holds "%1", which becomes " (KEY)", or nothing while the action has
// no key; `apply` sets the tip where it shows.
void keepKeyInToolTip(QAction *action, const QString &format,
                      const std::function<void(const QString &)> &apply);
