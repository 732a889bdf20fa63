#include "macrostore.h"

#include <QSettings>

namespace {

const QString arrayName = QStringLiteral("macros");

// Elements that really exist bound the read: a damaged size of two billion must not
// make the start-up loop (or allocate) for elements that are not there.
int storedElements(QSettings &store, int size)
{
    store.beginGroup(arrayName);
    const QStringList groups = store.childGroups();
    store.endGroup();
    int highest = 0;
    for (const QString &group : groups) {
        bool ok = false;
        const int number = group.toInt(&ok);
        if (ok && number > highest) {
            highest = number;
        }
    }
    return qBound(0, size, highest);
}

// Text that names no key (a typo, a damaged file) parses as Qt::Key_unknown, which no key
// press matches and which is saved as nothing: such a sequence is no key at all.
QKeySequence storedKeys(const QString &text)
{
    const QKeySequence keys(text, QKeySequence::NativeText);
    for (int i = 0; i < keys.count(); ++i) {
        if ((keys[i] & ~Qt::KeyboardModifierMask) == Qt::Key_unknown) {
            return QKeySequence();
        }
    }
    return keys;
}

} // namespace

QList<Macro_t> readMacros(QSettings &store)
{
    QList<Macro_t> macros;
    const int size = store.beginReadArray(arrayName);
    store.endArray();
    const int count = storedElements(store, size);
    store.beginReadArray(arrayName);
    for (int i = 0; i < count; ++i) {
        store.setArrayIndex(i);
        Macro_t macro;
        macro.name = store.value(QStringLiteral("name")).toString();
        macro.data = store.value(QStringLiteral("data")).toString();
        macro.interval = qMax(0, store.value(QStringLiteral("interval")).toInt());
        macro.keys = storedKeys(store.value(QStringLiteral("keys")).toString());
        macro.active = false;
        macros.append(macro);
    }
    store.endArray();
    return macros;
}

void writeMacros(QSettings *store, const QList<Macro_t> &macros)
{
    store->beginWriteArray(arrayName);
    for (int i = 0; i < macros.size(); ++i) {
        store->setArrayIndex(i);
        const Macro_t &macro = macros.at(i);
        store->setValue(QStringLiteral("name"), macro.name);
        store->setValue(QStringLiteral("data"), macro.data);
        store->setValue(QStringLiteral("interval"), macro.interval);
        store->setValue(QStringLiteral("keys"), macro.keys.toString(QKeySequence::PortableText));
    }
    store->endArray();
}
