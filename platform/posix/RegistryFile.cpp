/*
 * Turns the text of a key file into a list of typed values and back again. Parsing goes from raw
 * bytes to UTF-8, then to logical lines, and a line is skipped, becomes the section name or a
 * value, or is kept as text. The two directions must stay in step: what quote, hexData and
 * formatValue write, readQuoted, readHexBytes and readData have to accept. No state is kept
 * between calls, and saving to disk is a separate last step that takes the finished text.
 */
#include "platform/posix/RegistryFile.h"

#include "platform/Platform.h"
#include "util/FileService.h"

#include <cstdio>
#include <cstring>

namespace {

const char kHeader[] = "Windows Registry Editor Version 5.00";

// Folds A to Z only and ignores the locale, so the bytes of a multi-byte UTF-8 character pass
// through unchanged.
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool equalNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

// Writes one code point in one to four bytes, six bits to each continuation byte: 0x20AC becomes
// E2 82 AC. The largest code toUtf8 can build from a surrogate pair is 0x10FFFF, which fits the
// last branch.
void appendUtf8(std::string& out, unsigned code) {
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xF0 | (code >> 18));
        out += char(0x80 | ((code >> 12) & 0x3F));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

// regedit writes UTF-16LE with a byte-order mark; everything else is taken as UTF-8.
std::string toUtf8(std::string_view text) {
    if (text.size() >= 3 && std::uint8_t(text[0]) == 0xEF && std::uint8_t(text[1]) == 0xBB && std::uint8_t(text[2]) == 0xBF)
        return std::string(text.substr(3));
    if (text.size() < 2 || std::uint8_t(text[0]) != 0xFF || std::uint8_t(text[1]) != 0xFE) return std::string(text);
    std::string out;
    for (std::size_t i = 2; i + 1 < text.size(); i += 2) {
        unsigned unit = std::uint8_t(text[i]) | unsigned(std::uint8_t(text[i + 1])) << 8;
        if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < text.size()) {
            unsigned low = std::uint8_t(text[i + 2]) | unsigned(std::uint8_t(text[i + 3])) << 8;
            if (low >= 0xDC00 && low < 0xE000) {
                // The two halves carry ten bits each above 0x10000: D83D DE00 gives 0x10000 +
                // 0xF400 + 0x200 = 0x1F600.
                appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        appendUtf8(out, unit);
    }
    return out;
}

// Splits into logical lines: a line ending in a backslash continues on the next one (hex data).
std::vector<std::string> logicalLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string current;
    bool continuing = false;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (continuing) {
            std::size_t start = line.find_first_not_of(" \t");
            current += start == std::string::npos ? std::string() : line.substr(start);
        } else {
            current = line;
        }
        continuing = !current.empty() && current.back() == '\\' && current.find('=') != std::string::npos &&
                     current.find("=hex") != std::string::npos;
        if (continuing) {
            current.pop_back();
        } else {
            lines.push_back(current);
            current.clear();
        }
        pos = end + 1;
    }
    if (continuing) lines.push_back(current);
    return lines;
}

// A quoted string with \\ and \" escapes starting at text[pos] == '"'; pos ends after the quote.
bool readQuoted(const std::string& text, std::size_t& pos, std::string& out) {
    // A backslash only makes the next character literal: \n yields the letter n, not a line break.
    // An unclosed quote or a backslash at the very end gives false, with out partly filled.
    if (pos >= text.size() || text[pos] != '"') return false;
    out.clear();
    for (++pos; pos < text.size(); ++pos) {
        char c = text[pos];
        if (c == '"') {
            ++pos;
            return true;
        }
        if (c == '\\') {
            if (++pos >= text.size()) return false;
            c = text[pos];
        }
        out += c;
    }
    return false;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = lowerAscii(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Reads pairs of digits separated by commas, with blanks allowed around them: "01, ff" gives two
// bytes, while "1,2" is refused because a byte needs both digits. On false, out may hold the bytes
// read so far, so the caller has to drop it.
bool readHexBytes(std::string_view text, std::vector<std::uint8_t>& out) {
    out.clear();
    std::size_t i = 0;
    auto skipBlanks = [&]() {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    };
    skipBlanks();
    if (i == text.size()) return true;  // hex: with no bytes is an empty value
    while (true) {
        skipBlanks();
        if (i >= text.size()) return false;  // a trailing comma
        int hi = i < text.size() ? hexDigit(text[i]) : -1;
        int lo = i + 1 < text.size() ? hexDigit(text[i + 1]) : -1;
        if (hi < 0 || lo < 0) return false;
        out.push_back(std::uint8_t(hi * 16 + lo));
        i += 2;
        skipBlanks();
        if (i == text.size()) return true;
        if (text[i] != ',') return false;
        ++i;
    }
}

// The data part after '=': dword:, "string", hex:, hex(N):. Returns false if malformed.
bool readData(const std::string& line, std::size_t pos, RegistryValue& value) {
    std::string_view rest = std::string_view(line).substr(pos);
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.remove_suffix(1);
    if (!rest.empty() && rest[0] == '"') {
        std::string text;
        std::size_t p = pos;
        if (!readQuoted(line, p, text)) return false;
        if (line.find_first_not_of(" \t", p) != std::string::npos) return false;
        value.type = REGISTRY_SZ;
        value.data.assign(text.begin(), text.end());
        // The file leaves out the terminating zero but the stored value includes it: "ab" is three
        // bytes.
        value.data.push_back(0);
        return true;
    }
    // Six characters of prefix and exactly eight digits, so v can't overflow and a shorter number
    // is refused.
    if (rest.size() == 14 && equalNoCase(rest.substr(0, 6), "dword:")) {
        std::uint32_t v = 0;
        for (char c : rest.substr(6)) {
            int d = hexDigit(c);
            if (d < 0) return false;
            v = v << 4 | unsigned(d);
        }
        value.type = REGISTRY_DWORD;
        // Lowest byte first, as Win32 stores it: 0000002a becomes 2a 00 00 00.
        value.data = {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
        return true;
    }
    if (equalNoCase(rest.substr(0, std::min<std::size_t>(4, rest.size())), "hex:")) {
        value.type = REGISTRY_BINARY;
        return readHexBytes(rest.substr(4), value.data);
    }
    if (rest.size() > 6 && equalNoCase(rest.substr(0, 4), "hex(")) {
        std::size_t close = rest.find("):");
        // The digits lie between index 4 and close, so one to eight are accepted and type can't
        // overflow: hex(7): has close at 5, and eight digits put it at 12.
        if (close == std::string_view::npos || close == 4 || close > 12) return false;
        unsigned type = 0;
        for (char c : rest.substr(4, close - 4)) {
            int d = hexDigit(c);
            if (d < 0) return false;
            type = type * 16 + unsigned(d);
        }
        value.type = type;
        return readHexBytes(rest.substr(close + 2), value.data);
    }
    return false;
}

// Takes a name, an equals sign and data, with blanks allowed between them; a bare @ stands for the
// empty name. On false, value may be half filled and must not be used.
bool readValueLine(const std::string& line, RegistryValue& value) {
    std::size_t pos = line.find_first_not_of(" \t");
    if (pos == std::string::npos) return false;
    if (line[pos] == '@') {
        value.name.clear();
        ++pos;
    } else if (!readQuoted(line, pos, value.name)) {
        return false;
    }
    pos = line.find_first_not_of(" \t", pos);
    if (pos == std::string::npos || line[pos] != '=') return false;
    pos = line.find_first_not_of(" \t", pos + 1);
    if (pos == std::string::npos) return false;
    return readData(line, pos, value);
}

std::string quote(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + '"';
}

// A REG_SZ value is written as a quoted string when it is one zero-terminated line of text.
bool isPlainString(const std::vector<std::uint8_t>& data) {
    // Other data has to go out as hex bytes: reading a quoted string adds exactly one zero at the
    // end, and a line break inside it would split the value over two lines.
    if (data.empty() || data.back() != 0) return false;
    for (std::size_t i = 0; i + 1 < data.size(); ++i)
        if (data[i] == 0 || data[i] == '\n' || data[i] == '\r') return false;
    return true;
}

// hex lines wrapped as regedit wraps them: at most about 80 columns, ",\" then two spaces.
std::string hexData(const std::string& prefix, const std::vector<std::uint8_t>& data) {
    std::string out = prefix;
    std::size_t column = prefix.size();
    char byte[4];
    for (std::size_t i = 0; i < data.size(); ++i) {
        std::snprintf(byte, sizeof byte, "%02x", data[i]);
        out += byte;
        column += 2;
        if (i + 1 < data.size()) {
            out += ',';
            ++column;
            // Checked only after a comma, so the last byte is never followed by a break. A
            // continuation starts at column 2 and takes three columns a byte, so it breaks after
            // 25 bytes, at column 77.
            if (column > 76) {
                out += "\\\n  ";
                column = 2;
            }
        }
    }
    return out;
}

// Chooses by type and by content: a DWORD without four bytes or a string that isn't plain falls
// through to hex(N):, which keeps the type number and the exact bytes.
std::string formatValue(const RegistryValue& value) {
    std::string line = value.name.empty() ? std::string("@=") : quote(value.name) + "=";
    if (value.type == REGISTRY_DWORD && value.data.size() == 4) {
        char text[16];
        std::uint32_t v = value.data[0] | std::uint32_t(value.data[1]) << 8 | std::uint32_t(value.data[2]) << 16 |
                          std::uint32_t(value.data[3]) << 24;
        std::snprintf(text, sizeof text, "dword:%08x", v);
        return line + text;
    }
    if (value.type == REGISTRY_SZ && isPlainString(value.data))
        return line + quote(std::string(value.data.begin(), value.data.end() - 1));
    if (value.type == REGISTRY_BINARY) return hexData(line + "hex:", value.data);
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "hex(%x):", value.type);
    return hexData(line + prefix, value.data);
}

}  // namespace

// The first match wins; lists from parseRegistryFile hold a name once, since a duplicate replaces
// the earlier entry.
int findRegistryValue(const std::vector<RegistryValue>& values, std::string_view name) {
    for (std::size_t i = 0; i < values.size(); ++i)
        if (equalNoCase(values[i].name, name)) return int(i);
    return -1;
}

// Only the first section supplies values. Lines behind a later section header go to keptLines in
// their order, so they still follow that header when the file is written again.
RegistryFileContents parseRegistryFile(std::string_view raw) {
    RegistryFileContents contents;
    std::string text = toUtf8(raw);
    bool inFirstSection = false, sawSection = false;
    for (const std::string& line : logicalLines(text)) {
        std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos) continue;  // blank
        if (line[start] == ';') {                  // comment
            contents.keptLines.push_back(line);
            continue;
        }
        // Headers are dropped because formatRegistryFile writes its own; keeping them would add
        // one more at each rewrite. The second test covers the older REGEDIT4 form.
        if (line.compare(start, sizeof kHeader - 1, kHeader) == 0 || line.compare(start, 7, "REGEDIT") == 0) continue;
        if (line[start] == '[') {
            // The last bracket closes the name, so a key name may itself contain one.
            std::size_t close = line.rfind(']');
            if (!sawSection && close != std::string::npos && close > start + 1) {
                contents.section = line.substr(start + 1, close - start - 1);
                sawSection = inFirstSection = true;
                continue;
            }
            inFirstSection = false;
            contents.keptLines.push_back(line);
            continue;
        }
        RegistryValue value;
        if (inFirstSection && readValueLine(line, value)) {
            int existing = findRegistryValue(contents.values, value.name);
            if (existing >= 0)
                contents.values[std::size_t(existing)] = value;  // a later line wins, as an import would
            else
                contents.values.push_back(value);
            continue;
        }
        // "name"=- deletes a value on import: not a value, but kept as text.
        if (inFirstSection) ++contents.problems;
        contents.keptLines.push_back(line);
    }
    return contents;
}

// Values come before the kept lines because those may hold other section headers, and a value
// written behind one would belong to that section at the next read.
std::string formatRegistryFile(const std::string& section, const std::vector<RegistryValue>& values,
                               const std::vector<std::string>& keptLines) {
    std::string out = std::string(kHeader) + "\n\n[" + section + "]\n";
    for (const RegistryValue& value : values) out += formatValue(value) + "\n";
    for (const std::string& line : keptLines) out += line + "\n";
    return out + "\n";
}

bool writeFileAtomically(const std::string& path, const std::string& content, std::string* reason) {
    // Settings are the user's own: a new key file is readable by its owner only.
    OutputFile out;
    // The chain stops at the first failure, so finish is reached only after open and write have
    // both succeeded.
    if (out.open(path.c_str(), OUTPUT_REPLACE, 0600) && out.write(content.data(), content.size()) && out.finish())
        return true;
    if (reason) *reason = out.failureReason();
    return false;
}
