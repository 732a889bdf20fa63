// The plot's line reader: however the bytes are cut into reads, the same rows and names come
// out; it never holds more series than the plot has room for, a value is finite, NaN (no
// number) or absent, and no name holds a control character.
//
// Input: the first byte is the size of the reads (0 reads it all at once), the rest the bytes.
#include "plotdata.h"
#include "plotlineparser.h"

#include "fuzzapp.h"

#include <cmath>

namespace {

bool sameRows(const QVector<PlotLineParser::Row> &a, const QVector<PlotLineParser::Row> &b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (int i = 0; i < a.size(); ++i) {
        if (a.at(i).size() != b.at(i).size()) {
            return false;
        }
        for (int j = 0; j < a.at(i).size(); ++j) {
            const double x = a.at(i).at(j);
            const double y = b.at(i).at(j);
            if (!(x == y || (std::isnan(x) && std::isnan(y)))) { // absent == absent
                return false;
            }
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    const int step = data[0];
    const QByteArray bytes(reinterpret_cast<const char *>(data) + 1, int(size) - 1);

    PlotLineParser whole;
    QVector<PlotLineParser::Row> wholeRows;
    whole.feed(bytes, &wholeRows);

    PlotLineParser pieces;
    QVector<PlotLineParser::Row> pieceRows;
    for (int at = 0; at < bytes.size(); at += step > 0 ? step : bytes.size()) {
        pieces.feed(bytes.mid(at, step > 0 ? step : bytes.size()), &pieceRows);
    }

    FUZZ_CHECK(sameRows(wholeRows, pieceRows));
    FUZZ_CHECK(whole.seriesCount() == pieces.seriesCount());
    FUZZ_CHECK(whole.seriesCount() <= PlotLineParser::maxSeries);
    for (int i = 0; i < whole.seriesCount(); ++i) {
        FUZZ_CHECK(whole.seriesName(i) == pieces.seriesName(i));
        FUZZ_CHECK(!whole.seriesName(i).isEmpty());
        FUZZ_CHECK(whole.seriesName(i).toUtf8().size() <= 3 * PlotLineParser::maxNameBytes);
        for (const QChar c : whole.seriesName(i)) {
            FUZZ_CHECK(c.category() != QChar::Other_Control);
        }
    }
    // A row per complete line at most, each as wide as the series known then.
    FUZZ_CHECK(wholeRows.size() <= bytes.count('\n'));
    int width = 0;
    for (const PlotLineParser::Row &row : wholeRows) {
        FUZZ_CHECK(row.size() >= width && row.size() <= whole.seriesCount());
        width = row.size();
        for (double value : row) {
            FUZZ_CHECK(std::isnan(value) || std::isfinite(value) || PlotData::isAbsent(value));
        }
    }
    return 0;
}
