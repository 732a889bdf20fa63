#include "macrostore.h"

#include "storefile.h"

#include <QSettings>

#include <algorithm>

namespace {

const QString arrayName = QStringLiteral("macros");

// The element numbers present, in order, up to the stored size: a damaged size of two billion,
// or a file that holds elements 1 and 1000000 only, must not make start-up loop (or allocate)
// for elements that are not there. Only the number as QSettings writes it names an element.
QList<int> storedElements(QSettings &store, int size)
{
    store.beginGroup(arrayName);
    const QStringList groups = store.childGroups();
    store.endGroup();
    QList<int> numbers;
    for (const QString &group : groups) {
        bool ok = false;
        const int number = group.toInt(&ok);
        if (ok && number >= 1 && number <= size && group == QString::number(number)) {
            numbers.append(number);
        }
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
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
    const QList<int> numbers = storedElements(store, size);
    store.beginReadArray(arrayName);
    for (int number : numbers) {
        store.setArrayIndex(number - 1);
        Macro_t macro;
        macro.name = storedValue(store, QStringLiteral("name"), QMetaType::QString).toString();
        macro.data = storedValue(store, QStringLiteral("data"), QMetaType::QString).toString();
        macro.interval =
            qMax(0, storedValue(store, QStringLiteral("interval"), QMetaType::Int).toInt());
        macro.keys =
            storedKeys(storedValue(store, QStringLiteral("keys"), QMetaType::QString).toString());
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
