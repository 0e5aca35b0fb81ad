// Build-time tool: renders the program's XPM icon as the desktop's icon files.
//
//   xpm_icons png SCALE XPM OUT.png   the picture, each pixel a SCALE x SCALE square
//   xpm_icons svg XPM OUT.svg         the same picture as squares of a scalable drawing
//
// Reads the XPM's strings in order (size line, colour table with "c" colours given as
// #RRGGBB or None, rows of pixels); one character per pixel. Exit status 0 on success,
// 1 with a line on standard error otherwise.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The default value, all zero, is the fully transparent pixel that None stands for.
struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
};

// After a successful ReadXpm there are exactly width * height pixels, and Png and Svg index them
// without a check: pixel (x, y) is at y * width + x.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<Rgba> pixels;  // row by row
};

// The quoted strings of a C source, in order, comments skipped.
std::vector<std::string> QuotedStrings(const std::string& text)
{
    std::vector<std::string> out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 2, "/*") == 0) {
            const std::size_t end = text.find("*/", i + 2);
            if (end == std::string::npos)
                break;
            i = end + 1;
        } else if (text[i] == '"') {
            const std::size_t end = text.find('"', i + 1);
            if (end == std::string::npos)
                break;
            out.push_back(text.substr(i + 1, end - i - 1));
            i = end;
        }
    }
    return out;
}

bool ParseColour(const std::string& colour, Rgba& out)
{
    // None becomes alpha 0, which Svg leaves undrawn and Png writes as a transparent pixel. Other
    // colour names fail the test for seven characters starting with #.
    if (colour == "None" || colour == "none") {
        out = {};
        return true;
    }
    if (colour.size() != 7 || colour[0] != '#')
        return false;
    unsigned long v = 0;
    try {
        v = std::stoul(colour.substr(1), nullptr, 16);
    } catch (...) {
        return false;
    }
    // The casts keep the low byte of each shift: #1E90FF gives v = 0x1E90FF, so r = 30, g = 144
    // and b = 255, opaque.
    out = {static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v), 255};
    return true;
}

// Works through the strings by position: s[0] is the size line, then come the colour lines, then
// the rows. On failure error says why and pic may be partly filled, so it must not be used.
// pic.pixels has to be empty on entry, because pixels are appended.
bool ReadXpm(const char* path, Picture& pic, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read the icon";
        return false;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    const std::vector<std::string> s = QuotedStrings(ss.str());
    if (s.empty()) {
        error = "no XPM strings";
        return false;
    }
    int colours = 0;
    int cpp = 0;
    std::istringstream head(s[0]);
    // The count check keeps the indexing below in range: 32 rows and 5 colours need at least 1 + 5
    // + 32 = 38 strings. Further strings are ignored.
    if (!(head >> pic.width >> pic.height >> colours >> cpp) || cpp != 1 || pic.width <= 0 || pic.height <= 0
        || colours <= 0 || s.size() < static_cast<std::size_t>(1 + colours + pic.height)) {
        error = "unsupported XPM header";
        return false;
    }
    std::map<char, Rgba> table;
    for (int i = 0; i < colours; ++i) {
        const std::string& line = s[1 + i];
        std::istringstream rest(line.substr(1));
        std::string key, colour;
        Rgba c;
        if (line.empty() || !(rest >> key >> colour) || key != "c" || !ParseColour(colour, c)) {
            error = "unsupported colour line: " + line;
            return false;
        }
        // The key is the line's first character, taken by position because it may be a blank. A
        // character defined twice keeps its later colour.
        table[line[0]] = c;
    }
    for (int y = 0; y < pic.height; ++y) {
        const std::string& row = s[1 + colours + y];
        if (row.size() != static_cast<std::size_t>(pic.width)) {
            error = "row of the wrong length";
            return false;
        }
        for (char ch : row) {
            const auto it = table.find(ch);
            if (it == table.end()) {
                error = "pixel of an unknown colour";
                return false;
            }
            pic.pixels.push_back(it->second);
        }
    }
    return true;
}

// CRC-32 as PNG uses it, a byte at a time through a table built at the first call. The value is
// inverted on entry and on return, so passing an earlier result as crc continues it over more
// data.
std::uint32_t Crc(const std::uint8_t* data, std::size_t n, std::uint32_t crc = 0)
{
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (std::size_t i = 0; i < n; ++i)
        crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// Most significant byte first, the order PNG and the zlib checksum need: 258 is appended as 0, 0,
// 1, 2.
void Put32(std::vector<std::uint8_t>& v, std::uint32_t x)
{
    for (int s = 24; s >= 0; s -= 8)
        v.push_back(static_cast<std::uint8_t>(x >> s));
}

// The length counts the data alone, while the CRC covers type and data, hence the joined body.
// type must have at least four characters; empty data gives a chunk of 12 bytes.
void Chunk(std::vector<std::uint8_t>& png, const char* type, const std::vector<std::uint8_t>& data)
{
    Put32(png, static_cast<std::uint32_t>(data.size()));
    std::vector<std::uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    png.insert(png.end(), body.begin(), body.end());
    Put32(png, Crc(body.data(), body.size()));
}

// A zlib stream of stored (uncompressed) deflate blocks: small icons need no more.
std::vector<std::uint8_t> Zlib(const std::vector<std::uint8_t>& raw)
{
    std::vector<std::uint8_t> z = {0x78, 0x01};
    std::size_t pos = 0;
    // A stored block's length has 16 bits, so 70000 bytes become blocks of 65535 and 4465, and
    // only the second is marked last. Testing at the end gives empty input its one, final block.
    do {
        const std::size_t n = std::min<std::size_t>(65535, raw.size() - pos);
        const bool last = pos + n == raw.size();
        z.push_back(last ? 1 : 0);
        // The length goes low byte first, then its complement, which a decoder compares with it.
        z.push_back(static_cast<std::uint8_t>(n));
        z.push_back(static_cast<std::uint8_t>(n >> 8));
        z.push_back(static_cast<std::uint8_t>(~n));
        z.push_back(static_cast<std::uint8_t>(~n >> 8));
        z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(pos),
                 raw.begin() + static_cast<std::ptrdiff_t>(pos + n));
        pos += n;
    } while (pos < raw.size());
    // Adler-32 of the uncompressed bytes: both sums stay below 65521, so each fits its 16-bit half
    // of the result.
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    Put32(z, (b << 16) | a);
    return z;
}

std::vector<std::uint8_t> Png(const Picture& pic, int scale)
{
    const int w = pic.width * scale;
    const int h = pic.height * scale;
    std::vector<std::uint8_t> raw;
    for (int y = 0; y < h; ++y) {
        raw.push_back(0);  // no filter
        for (int x = 0; x < w; ++x) {
            // Integer division repeats each source pixel scale times both ways: at scale 3, x = 3,
            // 4 and 5 all read column 1.
            const Rgba& c = pic.pixels[static_cast<std::size_t>((y / scale) * pic.width + x / scale)];
            raw.insert(raw.end(), {c.r, c.g, c.b, c.a});
        }
    }
    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> ihdr;
    Put32(ihdr, static_cast<std::uint32_t>(w));
    Put32(ihdr, static_cast<std::uint32_t>(h));
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, no interlace
    Chunk(png, "IHDR", ihdr);
    Chunk(png, "IDAT", Zlib(raw));
    Chunk(png, "IEND", {});
    return png;
}

std::string Svg(const Picture& pic)
{
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << pic.width << "\" height=\"" << pic.height
        << "\" viewBox=\"0 0 " << pic.width << ' ' << pic.height << "\" shape-rendering=\"crispEdges\">\n";
    for (int y = 0; y < pic.height; ++y) {
        // One rectangle per horizontal run of one colour.
        for (int x = 0; x < pic.width;) {
            const Rgba& c = pic.pixels[static_cast<std::size_t>(y * pic.width + x)];
            int run = 1;
            while (x + run < pic.width) {
                const Rgba& d = pic.pixels[static_cast<std::size_t>(y * pic.width + x + run)];
                if (d.r != c.r || d.g != c.g || d.b != c.b || d.a != c.a)
                    break;
                ++run;
            }
            // A transparent run draws nothing, but x still moves past it.
            if (c.a != 0) {
                char colour[8];
                std::snprintf(colour, sizeof colour, "#%02X%02X%02X", c.r, c.g, c.b);
                out << "<rect x=\"" << x << "\" y=\"" << y << "\" width=\"" << run << "\" height=\"1\" fill=\""
                    << colour << "\"/>\n";
            }
            x += run;
        }
    }
    out << "</svg>\n";
    return out.str();
}

bool Write(const char* path, const void* data, std::size_t n)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(n));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv)
{
    // The exact argc for each mode makes the later indices valid: png has its files at argv[3] and
    // argv[4], svg at argv[2] and argv[3].
    const std::string mode = argc > 1 ? argv[1] : "";
    const bool png = mode == "png" && argc == 5;
    const bool svg = mode == "svg" && argc == 4;
    if (!png && !svg) {
        std::fputs("usage: xpm_icons png SCALE XPM OUT.png | svg XPM OUT.svg\n", stderr);
        return 1;
    }
    // atoi gives 0 for text that does not start with a number, which the range check turns away;
    // svg takes 1 so that it passes.
    const int scale = png ? std::atoi(argv[2]) : 1;
    if (scale < 1 || scale > 64) {
        std::fputs("xpm_icons: scale must be 1 to 64\n", stderr);
        return 1;
    }
    Picture pic;
    std::string error;
    if (!ReadXpm(argv[png ? 3 : 2], pic, error)) {
        std::fprintf(stderr, "xpm_icons: %s\n", error.c_str());
        return 1;
    }
    bool ok = false;
    if (png) {
        const std::vector<std::uint8_t> bytes = Png(pic, scale);
        ok = Write(argv[4], bytes.data(), bytes.size());
    } else {
        const std::string text = Svg(pic);
        ok = Write(argv[3], text.data(), text.size());
    }
    if (!ok) {
        std::fputs("xpm_icons: cannot write the output\n", stderr);
        return 1;
    }
    return 0;
}
