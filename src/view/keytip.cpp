#include "keytip.h"

#include <QAction>
#include <QKeySequence>

void keepKeyInToolTip(QAction *action, const QString &format,
                      const std::function<void(const QString &)> &apply)
{
    const auto show = [action, format, apply] {
        const QKeySequence key = action->shortcut();
        apply(format.arg(key.isEmpty() ? QString()
                                       : QStringLiteral(" (%1)").arg(key.toString(
                                             QKeySequence::NativeText))));
    };
    // Setting the action's own tip signals a change once more, with the same text then.
    QObject::connect(action, &QAction::changed, action, show);
    show();
}
