// Escape processing of outgoing text, against a plain reimplementation of its rules.
#include "escapes.h"

#include "fuzzapp.h"

#include <string>

namespace {

void replaceAll(std::string &data, const std::string &from, const std::string &to)
{
    for (size_t at = data.find(from); at != std::string::npos; at = data.find(from, at)) {
        data.replace(at, from.size(), to);
        at += to.size();
    }
}

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int digitValue(char c)
{
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

// Digits in pairs from the end; an odd one out at the front is a byte of its own.
std::string bytesOf(const std::string &digits)
{
    std::string bytes;
    size_t i = 0;
    if (digits.size() % 2 != 0) {
        bytes += char(digitValue(digits[0]));
        i = 1;
    }
    for (; i < digits.size(); i += 2) {
        bytes += char(digitValue(digits[i]) * 16 + digitValue(digits[i + 1]));
    }
    return bytes;
}

std::string expected(std::string data)
{
    replaceAll(data, "\\n", "\n");
    replaceAll(data, "\\r", "\r");
    replaceAll(data, "\\t", "\t");

    // Left to right without overlap, each escape becomes its bytes where it stands; what it
    // becomes is not searched again.
    std::string out;
    size_t pos = 0;
    while (pos < data.size()) {
        size_t end = pos + 1;
        if (data[pos] == '$') {
            while (end < data.size() && isHexDigit(data[end])) {
                ++end;
            }
        }
        if (data[pos] == '$' && end > pos + 1 && end < data.size() && data[end] == '$') {
            out += bytesOf(data.substr(pos + 1, end - pos - 1));
            pos = end + 1;
        } else {
            out += data[pos];
            pos += 1;
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static FuzzApplication app;
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    const QByteArray output = expandEscapes(input);

    if (!input.contains('\\') && !input.contains('$')) {
        FUZZ_CHECK(output == input);
    }
    // Every escape is shorter than what it stands for.
    FUZZ_CHECK(output.size() <= input.size());
    const std::string model = expected(input.toStdString());
    FUZZ_CHECK(output.toStdString() == model);
    return 0;
}
