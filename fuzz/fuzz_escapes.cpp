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

    // Escapes are found once, left to right without overlap, in the text before the first
    // zero byte (the part the text conversion sees), and each replaces all its occurrences.
    const std::string text = data.substr(0, data.find('\0'));
    std::vector<std::string> escapes;
    size_t pos = 0;
    while ((pos = text.find('$', pos)) != std::string::npos) {
        size_t end = pos + 1;
        while (end < text.size() && isHexDigit(text[end])) {
            ++end;
        }
        if (end > pos + 1 && end < text.size() && text[end] == '$') {
            escapes.push_back(text.substr(pos, end + 1 - pos));
            pos = end + 1;
        } else {
            pos += 1;
        }
    }
    for (const std::string &escape : escapes) {
        replaceAll(data, escape, bytesOf(escape.substr(1, escape.size() - 2)));
    }
    return data;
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
