/*
 * Exercises a MacrosViewModel by itself, without a window or a port: appending rows, reading cells
 * and headers, editing through setData and the setters, and deleting rows. Tests build their own
 * model, so none depends on what another left behind. They attach a QAbstractItemModelTester
 * before the first row goes in, then compare the public macros list, and where it matters the
 * signals, with expected values. Table-driven tests get those values from the slot of the same
 * name ending in _data, whose column names and types must match the QFETCH lines.
 */
#include "macrosviewmodel.h"

#include <QAbstractItemModelTester>
#include <QPixmap>
#include <QtTest>

// Qt Test finds the tests through the private slots, so a new test must be declared there, and its
// table must carry the same name plus _data. The class has no fields: nothing passes from one test
// to the next.
class TestMacrosViewModel : public QObject
{
    Q_OBJECT

private slots:
    void newMacroAppends();
    void cells_data();
    void cells();
    void rowHeaderFollowsActive();
    void setData_data();
    void setData();
    void setters_data();
    void setters();
    void deleteSelected_data();
    void deleteSelected();
    void deleteRows_data();
    void deleteRows();
};

namespace {

// The data text is derived from the name, "B" giving "B data", so a test can tell whether an edit
// of one touched the other. Keys, interval and active keep the defaults of Macro_t.
Macro_t macro(const QString &name)
{
    Macro_t m;
    m.name = name;
    m.data = name + QStringLiteral(" data");
    return m;
}

// Keeps the order of the rows, so one comparison checks both which macros are left and where they
// stand.
QStringList names(const MacrosViewModel &model)
{
    QStringList out;
    for (const Macro_t &m : model.macros) {
        out << m.name;
    }
    return out;
}

// Fills a model with the macros A, B, C.
void fillAbc(MacrosViewModel &model)
{
    for (const char *name : {"A", "B", "C"}) {
        // Adding a macro emits updated, so tests that count signals create their spies after the
        // filling.
        model.newMacro(macro(QString::fromLatin1(name)));
    }
}

// Pixmaps are compared as images in one common pixel format, so that a difference in storage
// format alone does not count. A value that holds no pixmap becomes a null image.
QImage image(const QVariant &value)
{
    return value.value<QPixmap>().toImage().convertToFormat(QImage::Format_ARGB32);
}

} // namespace

void TestMacrosViewModel::newMacroAppends()
{
    MacrosViewModel model;
    QAbstractItemModelTester tester(&model);
    // Both signals write into one list because their order matters: the row must be announced
    // before updated is emitted. Two separate spies would only give counts.
    QStringList events;
    connect(&model, &QAbstractItemModel::rowsInserted, this,
            [&events](const QModelIndex &parent, int first, int last) {
                // A failing QVERIFY returns from the lambda only, so the event is then not
                // recorded and the comparison in the test fails as well.
                QVERIFY(!parent.isValid());
                events << QStringLiteral("inserted %1-%2").arg(first).arg(last);
            });
    connect(&model, &MacrosViewModel::updated, this, [&events] { events << "updated"; });

    model.newMacro();
    QCOMPARE(events, QStringList({"inserted 0-0", "updated"}));
    QCOMPARE(model.rowCount(), 1);
    // A reference into the list, read only before the next newMacro, which may move the elements.
    const Macro_t &made = model.macros.at(0);
    QCOMPARE(made.name, QStringLiteral("<Name>"));
    QVERIFY(made.keys.isEmpty());
    QCOMPARE(made.data, QStringLiteral("<Data>"));
    QCOMPARE(made.interval, 0);
    QCOMPARE(made.active, false);

    // A given record goes to the end as an independent copy.
    Macro_t given = macro("X");
    given.keys = QKeySequence(QStringLiteral("Ctrl+1"));
    given.interval = 250;
    // Leaves only the signals of the second insertion, which lands in row 1 and so reads "inserted
    // 1-1".
    events.clear();
    model.newMacro(given);
    given.name = QStringLiteral("changed afterwards");
    QCOMPARE(events, QStringList({"inserted 1-1", "updated"}));
    QCOMPARE(names(model), QStringList({"<Name>", "X"}));
    QCOMPARE(model.macros.at(1).keys, QKeySequence(QStringLiteral("Ctrl+1")));
    QCOMPARE(model.macros.at(1).interval, 250);
}

void TestMacrosViewModel::cells_data()
{
    // The table works on A, B, C, so row 1 is B. Column 0 holds the name and column 1 is the send
    // column; an invalid QVariant means the model has nothing for that role.
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("role");
    QTest::addColumn<QVariant>("expected");

    QTest::addRow("name shown") << 1 << 0 << int(Qt::DisplayRole) << QVariant("B");
    QTest::addRow("name edited") << 1 << 0 << int(Qt::EditRole) << QVariant("B");
    QTest::addRow("name has no tooltip") << 1 << 0 << int(Qt::ToolTipRole) << QVariant();
    QTest::addRow("send column empty") << 1 << 1 << int(Qt::DisplayRole) << QVariant();
    QTest::addRow("send column has no edit text") << 0 << 1 << int(Qt::EditRole) << QVariant();
}

void TestMacrosViewModel::cells()
{
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(int, role);
    QFETCH(QVariant, expected);

    MacrosViewModel model;
    QAbstractItemModelTester tester(&model);
    fillAbc(model);
    QCOMPARE(model.columnCount(), 2);
    QCOMPARE(model.data(model.index(row, column), role), expected);

    // 0x23 is 1 + 2 + 32. The comparison is for equality, so an additional flag fails it too.
    QCOMPARE(int(model.flags(model.index(row, column))), 0x23); // selectable, editable, enabled

    QCOMPARE(model.headerData(0, Qt::Horizontal, Qt::DisplayRole), QVariant("Name"));
    QCOMPARE(model.headerData(1, Qt::Horizontal, Qt::DisplayRole), QVariant());
    QCOMPARE(model.headerData(0, Qt::Horizontal, Qt::DecorationRole), QVariant());
    // The row header has no text; it shows the state of the macro as an icon instead.
    QCOMPARE(model.headerData(row, Qt::Vertical, Qt::DisplayRole), QVariant());
}

void TestMacrosViewModel::rowHeaderFollowsActive()
{
    MacrosViewModel model;
    QAbstractItemModelTester tester(&model);
    fillAbc(model);
    const QImage active = QPixmap(QStringLiteral(":/icons/img/macroactive.png")).toImage()
                              .convertToFormat(QImage::Format_ARGB32);
    const QImage passive = QPixmap(QStringLiteral(":/icons/img/macropassive.png")).toImage()
                               .convertToFormat(QImage::Format_ARGB32);
    // A missing icon resource would load as a null image, and two null images compare equal. These
    // two checks make sure that the comparisons below can tell the states apart.
    QVERIFY(!active.isNull());
    QVERIFY(active != passive);

    const QVariant before = model.headerData(1, Qt::Vertical, Qt::DecorationRole);
    QCOMPARE(before.userType(), int(QMetaType::QPixmap));
    QCOMPARE(image(before), passive);
    // Written straight into the list, past setActive, so the header has to follow the stored value
    // at the time it is read. Row 0 must stay passive.
    model.macros[1].active = true;
    QCOMPARE(image(model.headerData(1, Qt::Vertical, Qt::DecorationRole)), active);
    QCOMPARE(image(model.headerData(0, Qt::Vertical, Qt::DecorationRole)), passive);
}

void TestMacrosViewModel::setData_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("role");
    QTest::addColumn<bool>("accepted");
    // The names expected after the edit; updates and changes count the updated and dataChanged
    // signals.
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<int>("updates");
    QTest::addColumn<int>("changes");

    QTest::addRow("rename") << 0 << int(Qt::EditRole) << true
                            << QStringList({"A", "renamed", "C"}) << 1 << 1;
    // The edit is accepted and updated is emitted, yet no macro changes and no dataChanged
    // follows.
    QTest::addRow("send column stores nothing") << 1 << int(Qt::EditRole) << true
                                                << QStringList({"A", "B", "C"}) << 1 << 0;
    QTest::addRow("display role refused") << 0 << int(Qt::DisplayRole) << false
                                          << QStringList({"A", "B", "C"}) << 0 << 0;
    QTest::addRow("invalid index refused") << -1 << int(Qt::EditRole) << false
                                           << QStringList({"A", "B", "C"}) << 0 << 0;
}

void TestMacrosViewModel::setData()
{
    QFETCH(int, column);
    QFETCH(int, role);
    QFETCH(bool, accepted);
    QFETCH(QStringList, names);
    QFETCH(int, updates);
    QFETCH(int, changes);

    MacrosViewModel model;
    QAbstractItemModelTester tester(&model);
    fillAbc(model);
    QSignalSpy updated(&model, &MacrosViewModel::updated);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    // A negative column in the table stands for an invalid index. Otherwise the edit goes to row
    // 1, the macro B.
    const QModelIndex index = column < 0 ? QModelIndex() : model.index(1, column);
    QCOMPARE(model.setData(index, QStringLiteral("renamed"), role), accepted);
    // The fetched variable names hides the helper function, hence the leading colons.
    QCOMPARE(::names(model), names);
    QCOMPARE(model.macros.at(1).data, QStringLiteral("B data"));
    QCOMPARE(updated.count(), updates);
    QCOMPARE(changed.count(), changes);
}

// Each setter tells the views itself; one that changes nothing, or no row, tells nothing.
void TestMacrosViewModel::setters_data()
{
    // Selects the setter in setters(), where a text other than the four compared there leads to
    // setActive. The last three columns count dataChanged, headerDataChanged and updated.
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("row");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("changes");
    QTest::addColumn<int>("headers");
    QTest::addColumn<int>("updates");

    QTest::addRow("name") << "name" << 1 << QVariant("renamed") << 1 << 0 << 0;
    QTest::addRow("data") << "data" << 1 << QVariant("new data") << 1 << 0 << 0;
    QTest::addRow("keys rebuild the shortcuts")
        << "keys" << 1 << QVariant(QKeySequence(Qt::Key_F6)) << 1 << 0 << 1;
    QTest::addRow("interval") << "interval" << 1 << QVariant(250) << 1 << 0 << 0;
    // The active state is drawn in the row header and not in a cell, so headerDataChanged is
    // expected in place of dataChanged.
    QTest::addRow("active shows in the header") << "active" << 1 << QVariant(true) << 0 << 1 << 0;
    QTest::addRow("same name") << "name" << 1 << QVariant("B") << 0 << 0 << 0;
    // The macros are filled in without keys, so an empty sequence is no change.
    QTest::addRow("same keys") << "keys" << 1 << QVariant(QKeySequence()) << 0 << 0 << 0;
    QTest::addRow("same active") << "active" << 1 << QVariant(false) << 0 << 0 << 0;
    QTest::addRow("row past the end") << "name" << 3 << QVariant("x") << 0 << 0 << 0;
    QTest::addRow("negative row") << "active" << -1 << QVariant(true) << 0 << 0 << 0;
}

void TestMacrosViewModel::setters()
{
    QFETCH(QString, field);
    QFETCH(int, row);
    QFETCH(QVariant, value);
    QFETCH(int, changes);
    QFETCH(int, headers);
    QFETCH(int, updates);

    // The spy on headerDataChanged stores the signal's arguments as QVariants, which requires
    // Qt::Orientation to be a known meta type.
    qRegisterMetaType<Qt::Orientation>();
    MacrosViewModel model;
    QAbstractItemModelTester tester(&model);
    fillAbc(model);
    const QList<Macro_t> before = model.macros;
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy headerChanged(&model, &QAbstractItemModel::headerDataChanged);
    QSignalSpy updated(&model, &MacrosViewModel::updated);

    // For a row outside the list there is no record to start from. The default one is filled in
    // below but never compared, as no index equals that row.
    Macro_t expected = row >= 0 && row < before.size() ? before.at(row) : Macro_t();
    if (field == "name") {
        model.setName(row, value.toString());
        expected.name = value.toString();
    } else if (field == "data") {
        model.setMacroData(row, value.toString());
        expected.data = value.toString();
    } else if (field == "keys") {
        model.setKeys(row, value.value<QKeySequence>());
        expected.keys = value.value<QKeySequence>();
    } else if (field == "interval") {
        model.setInterval(row, value.toInt());
        expected.interval = value.toInt();
    } else {
        model.setActive(row, value.toBool());
        expected.active = value.toBool();
    }
    QCOMPARE(changed.count(), changes);
    QCOMPARE(headerChanged.count(), headers);
    QCOMPARE(updated.count(), updates);
    if (changes > 0) {
        // The announced range runs from the first to the last column of the row, whichever field
        // was set.
        QCOMPARE(changed.at(0).at(0).toModelIndex(), model.index(row, 0));
        QCOMPARE(changed.at(0).at(1).toModelIndex(),
                 model.index(row, MacrosViewModel::ColumnCount - 1));
    }
    if (headers > 0) {
        // Arguments 1 and 2 are the first and last section, so just the one row header is
        // announced.
        QCOMPARE(headerChanged.at(0).at(1).toInt(), row);
        QCOMPARE(headerChanged.at(0).at(2).toInt(), row);
    }
    QCOMPARE(model.macros.size(), before.size());
    // Goes through all rows, not only the edited one, to show that the neighbours kept every
    // field.
    for (int i = 0; i < before.size(); ++i) {
        const Macro_t &want = i == row ? expected : before.at(i);
        const Macro_t &is = model.macros.at(i);
        QCOMPARE(is.name, want.name);
        QCOMPARE(is.data, want.data);
        QCOMPARE(is.keys, want.keys);
        QCOMPARE(is.interval, want.interval);
        QCOMPARE(is.active, want.active);
    }
}

void TestMacrosViewModel::deleteSelected_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QStringList>("left");
    // The ranges announced by rowsRemoved as "first-last"; empty when no removal is announced.
    QTest::addColumn<QString>("removed");

    QTest::addRow("all three") << 0 << 2 << QStringList() << "0-2";
    QTest::addRow("middle one") << 1 << 1 << QStringList({"A", "C"}) << "1-1";
    QTest::addRow("last two") << 1 << 2 << QStringList({"A"}) << "1-2";
    // Qt's contract forbids announcing first > last, so a reversed pair removes nothing.
    QTest::addRow("reversed pair") << 2 << 0 << QStringList({"A", "B", "C"}) << "";
    // The range is cut to the rows that exist: 2 to 7 becomes 2-2, and below, -3 to 0 becomes 0-0.
    QTest::addRow("range past the end") << 2 << 7 << QStringList({"A", "B"}) << "2-2";
    QTest::addRow("range before the start") << -3 << 0 << QStringList({"B", "C"}) << "0-0";
    QTest::addRow("wholly outside") << 5 << 6 << QStringList({"A", "B", "C"}) << "";
}

void TestMacrosViewModel::deleteSelected()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QStringList, left);
    QFETCH(QString, removed);

    MacrosViewModel model;
    QAbstractItemModelTester tester(&model);
    fillAbc(model);
    QStringList removals;
    connect(&model, &QAbstractItemModel::rowsRemoved, this,
            [&removals](const QModelIndex &, int first, int last) {
                removals << QStringLiteral("%1-%2").arg(first).arg(last);
            });
    QSignalSpy updated(&model, &MacrosViewModel::updated);

    model.deleteSelected(from, to);
    QCOMPARE(names(model), left);
    QCOMPARE(removals.join(' '), removed);
    // One updated is expected in every case, even when nothing was removed.
    QCOMPARE(updated.count(), 1);
}

void TestMacrosViewModel::deleteRows_data()
{
    // Rows in any order out of A to E, numbered 0 to 4. The removed column lists the runs in the
    // order they are announced, highest first, because removing a lower run first would shift the
    // rows above it.
    QTest::addColumn<QList<int>>("rows");
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<QString>("removed");

    QTest::addRow("rows 1 and 3 leave 2") << QList<int>{1, 3} << QStringList({"A", "C", "E"})
                                          << "3-3 1-1";
    QTest::addRow("a block goes at once") << QList<int>{2, 1, 3} << QStringList({"A", "E"})
                                          << "1-3";
    // In order, the rows are 0, 1, 3, 4, which makes two runs: 3-4 goes first, then 0-1, and C is
    // left.
    QTest::addRow("runs from the bottom up") << QList<int>{0, 4, 1, 3}
                                             << QStringList({"C"}) << "3-4 0-1";
    QTest::addRow("duplicates") << QList<int>{2, 2, 0, 2} << QStringList({"B", "D", "E"})
                                << "2-2 0-0";
    // Of these only 4 lies within 0 to 4, so E alone goes.
    QTest::addRow("rows that do not exist") << QList<int>{-1, 4, 5, 9}
                                            << QStringList({"A", "B", "C", "D"}) << "4-4";
    QTest::addRow("none") << QList<int>() << QStringList({"A", "B", "C", "D", "E"}) << "";
}

void TestMacrosViewModel::deleteRows()
{
    QFETCH(QList<int>, rows);
    QFETCH(QStringList, left);
    QFETCH(QString, removed);

    MacrosViewModel model;
    QAbstractItemModelTester tester(&model);
    for (const char *name : {"A", "B", "C", "D", "E"}) {
        model.newMacro(macro(QString::fromLatin1(name)));
    }
    QStringList removals;
    connect(&model, &QAbstractItemModel::rowsRemoved, this,
            [&removals](const QModelIndex &, int first, int last) {
                removals << QStringLiteral("%1-%2").arg(first).arg(last);
            });
    QSignalSpy updated(&model, &MacrosViewModel::updated);

    model.deleteRows(rows);
    QCOMPARE(names(model), left);
    QCOMPARE(removals.join(' '), removed);
    // Several runs still give a single updated, and so does an empty list.
    QCOMPARE(updated.count(), 1);
}

// Pixmaps need a GUI application object, which this macro creates before the tests run.
QTEST_MAIN(TestMacrosViewModel)
#include "tst_macrosviewmodel.moc"
