/*
 * Tests ReadDesigns on a temporary designs directory. Each subfolder holding a design.toml and its
 * PNG art becomes one design, and the designs come back ordered by id. By default only the PNG
 * headers are read, and ReadArt or ReadCardArt decode the pixels later. ArtReading::kEverything
 * decodes every pixel at once. A single bad folder empties the result and sets a fault that begins
 * with the path of the file at fault.
 */
#include "service/designs/design_folder.h"

#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/temporary_folder.h"

namespace {

namespace fs = std::filesystem;

// A valid design using every key, taken as is or edited through Replaced. Edits search for exact
// substrings of this text, so rewording it can break the bad-folder cases. Its text box fits the
// 752x288 picture and its shadow offset is within 16.
const std::string kGoodFile = R"(# A plain test design.
id = 7
message = "七夕快乐"
art = "backdrop.png"
card-art = "card.png"
faces = ["Noto Serif CJK SC", "Noto Sans CJK SC"]

[text]
box = [40, 20.5, 500, 248]
message-size = 54
solo-message-size = 100
name-colour = "#FFDE82"
message-colour = "#fff4d6"
shadow-colour = "#46000096"
shadow-offset = [2, -3]
)";

void WriteText(const fs::path& path, const std::string& text)
{
    // Binary mode writes the text byte for byte, with no newline translation, so line numbers in
    // parse faults match the text.
    std::ofstream(path, std::ios::binary) << text;
}

// A PNG of one colour, `alpha` opaque, in RGBA.
void WritePng(const fs::path& path, int width, int height, std::uint32_t rgba = 0x3060C0FF)
{
    // The 0xRRGGBBAA argument is split into one byte per channel in R, G, B, A order. The default
    // 0x3060C0FF gives the bytes 30 60 C0 FF.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = rgba >> 24;
        pixels[i + 1] = rgba >> 16 & 0xFF;
        pixels[i + 2] = rgba >> 8 & 0xFF;
        pixels[i + 3] = rgba & 0xFF;
    }
    // The zeroed struct with version and format describes the buffer for libpng's simplified
    // writer. The row stride of width*4 matches the packed RGBA. ASSERT_TRUE in a void helper
    // returns only from this helper, not from the calling test.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    image.flags = PNG_IMAGE_FLAG_FAST;
    ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), width * 4, nullptr)) << path;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    // Only the first occurrence is replaced. A missing substring is recorded as a test failure,
    // and the text comes back unchanged.
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

class DesignFolderTest : public TemporaryFolderTest {
protected:
    // A good design's folder `name` in the designs directory, with `file` as its design.toml.
    fs::path WriteDesign(const std::string& name, const std::string& file = kGoodFile)
    {
        // Both PNGs are written at the sizes a design must have: the art at kDesignArtWidth by
        // kDesignArtHeight, and the card art at the same width by kDesignCardArtHeight.
        const fs::path folder = Folder() / name;
        fs::create_directories(folder);
        WriteText(folder / "design.toml", file);
        WritePng(folder / "backdrop.png", kDesignArtWidth, kDesignArtHeight);
        WritePng(folder / "card.png", kDesignArtWidth, kDesignCardArtHeight);
        return folder;
    }
};

TEST_F(DesignFolderTest, ReadsEveryValueOfAGoodDesign)
{
    WriteDesign("7-tanabata");
    WriteText(Folder() / "README", "plain files beside the folders are passed over");
    fs::create_directories(Folder() / ".hidden");

    // A plain file and an empty hidden folder sit beside the design, yet exactly one design and no
    // fault are expected.
    const DesignsReading read = ReadDesigns(Folder().string(), ArtReading::kEverything);
    ASSERT_EQ(read.fault, "");
    ASSERT_EQ(read.designs.size(), 1u);
    const DesignDescription& design = read.designs[0].description;
    EXPECT_EQ(design.id, 7);
    EXPECT_EQ(design.message, "七夕快乐");
    EXPECT_EQ(design.art, "backdrop.png");
    EXPECT_EQ(design.cardArt, "card.png");
    EXPECT_EQ(design.faces, (std::vector<std::string>{"Noto Serif CJK SC", "Noto Sans CJK SC"}));
    EXPECT_EQ(design.textBox, (DesignBox{40, 20.5, 500, 248}));
    EXPECT_EQ(design.messageSize, 54);
    EXPECT_EQ(design.soloMessageSize, 100);
    EXPECT_EQ(design.nameColour, (DesignColour{0xFF, 0xDE, 0x82, 0xFF}));
    EXPECT_EQ(design.messageColour, (DesignColour{0xFF, 0xF4, 0xD6, 0xFF}));
    EXPECT_EQ(design.shadowColour, (DesignColour{0x46, 0x00, 0x00, 0x96}));
    EXPECT_EQ(design.shadowOffset, (std::array<double, 2>{2, -3}));
    const DesignPixels& art = read.designs[0].art;
    ASSERT_EQ(art.pixels.size(), static_cast<std::size_t>(kDesignArtWidth) * kDesignArtHeight);
    // Pixels come back as 0xAARRGGBB words, so the written bytes 30 60 C0 FF read as 0xFF3060C0.
    EXPECT_EQ(art.pixels.front(), 0xFF3060C0u);
    EXPECT_EQ(art.pixels.back(), 0xFF3060C0u);
    EXPECT_EQ(ReadCardArt(read.designs[0]).art.height, kDesignCardArtHeight);
    // At start only the headers are read, the pixels later.
    const DesignsReading started = ReadDesigns(Folder().string());
    ASSERT_EQ(started.fault, "");
    EXPECT_TRUE(started.designs[0].art.pixels.empty());
    EXPECT_EQ(ReadArt(started.designs[0]).art.pixels, art.pixels);
}

TEST_F(DesignFolderTest, OrdersDesignsByIdAndLeavesTheCardArtOut)
{
    WriteDesign("a", Replaced(kGoodFile, "id = 7", "id = 12"));
    // Folder "a" gets id 12 and "b" gets id 3, so the order of the result follows id, not folder
    // name. With its card-art line removed, "b" has an empty cardArt, and ReadCardArt gives no
    // pixels.
    WriteDesign("b", Replaced(Replaced(kGoodFile, "id = 7", "id = 3"), "card-art = \"card.png\"\n", ""));
    const DesignsReading read = ReadDesigns(Folder().string());
    ASSERT_EQ(read.fault, "");
    ASSERT_EQ(read.designs.size(), 2u);
    EXPECT_EQ(read.designs[0].description.id, 3);
    EXPECT_FALSE(read.designs[0].description.cardArt);
    EXPECT_TRUE(ReadCardArt(read.designs[0]).art.pixels.empty());
    EXPECT_EQ(read.designs[1].description.id, 12);
}

TEST_F(DesignFolderTest, ArtThatIsPartlyTransparentLiesOnWhite)
{
    const fs::path folder = WriteDesign("7");
    // 0x00000080 is black at alpha 128. On white, each channel becomes 255·(1 − 128/255) = 127 =
    // 0x7F with full alpha, hence 0xFF7F7F7F.
    WritePng(folder / "backdrop.png", kDesignArtWidth, kDesignArtHeight, 0x00000080);  // black, half opaque
    const DesignsReading read = ReadDesigns(Folder().string(), ArtReading::kEverything);
    ASSERT_EQ(read.fault, "");
    EXPECT_EQ(read.designs[0].art.pixels[0], 0xFF7F7F7Fu);
}

// One way to spoil a good folder: spoil changes it after WriteDesign, file is what the fault must
// start with, and fault is a substring expected after that name.
struct BadFolder {
    const char* what;
    std::function<void(const fs::path& folder)> spoil;
    const char* file;   // the file the fault names, in the folder
    const char* fault;  // what it says after the name
};

// Always starts from kGoodFile, so each case differs from the good design by exactly one edit.
void Rewrite(const fs::path& folder, const std::string& from, const std::string& to)
{
    WriteText(folder / "design.toml", Replaced(kGoodFile, from, to));
}

TEST_F(DesignFolderTest, RefusesEachKindOfBadFolderNamingItsFile)
{
    // What a check finds, every pixel read.
    const std::vector<BadFolder> cases = {
        {"no design file", [](const fs::path& f) { fs::remove(f / "design.toml"); }, "design.toml", "missing"},
        {"not TOML", [](const fs::path& f) { WriteText(f / "design.toml", "id = = 7\n"); }, "design.toml", "line 1: "},
        {"unknown key", [](const fs::path& f) { Rewrite(f, "faces", "colour = \"#fff\"\nfaces"); }, "design.toml",
         "line 6: unknown key \"colour\""},
        {"unknown key in [text]", [](const fs::path& f) { Rewrite(f, "message-size", "outline = 2\nmessage-size"); },
         "design.toml", "unknown key \"text.outline\""},
        {"missing key", [](const fs::path& f) { Rewrite(f, "message = \"七夕快乐\"\n", ""); }, "design.toml",
         "the key \"message\" is missing"},
        {"id of another type", [](const fs::path& f) { Rewrite(f, "id = 7", "id = \"7\""); }, "design.toml",
         "\"id\" must be a whole number"},
        {"id 0", [](const fs::path& f) { Rewrite(f, "id = 7", "id = 0"); }, "design.toml",
         "\"id\" must be from 1 to 999999999"},
        {"id too long to spell", [](const fs::path& f) { Rewrite(f, "id = 7", "id = 1000000000"); }, "design.toml",
         "\"id\" must be from 1"},
        {"empty message", [](const fs::path& f) { Rewrite(f, "\"七夕快乐\"", "\"\""); }, "design.toml",
         "\"message\" must be 1 to 24 characters"},
        {"message of two lines", [](const fs::path& f) { Rewrite(f, "\"七夕快乐\"", "\"七夕\\n快乐\""); },
         "design.toml", "on one line"},
        {"box outside the picture", [](const fs::path& f) { Rewrite(f, "[40, 20.5, 500, 248]", "[300, 20, 500, 248]"); },
         "design.toml", "\"text.box\" must lie inside the picture's 752x288"},
        {"box of three numbers", [](const fs::path& f) { Rewrite(f, "[40, 20.5, 500, 248]", "[40, 20, 500]"); },
         "design.toml", "\"text.box\" must be [x, y, width, height]"},
        {"box with a negative corner", [](const fs::path& f) { Rewrite(f, "[40, 20.5, 500, 248]", "[-1, 20, 500, 248]"); },
         "design.toml", "must lie inside"},
        {"box of infinity", [](const fs::path& f) { Rewrite(f, "[40, 20.5, 500, 248]", "[40, 20, inf, 248]"); },
         "design.toml", "\"text.box\" must be a number"},
        {"colour without #", [](const fs::path& f) { Rewrite(f, "\"#FFDE82\"", "\"FFDE82\""); }, "design.toml",
         "\"text.name-colour\" must be a colour"},
        {"colour of three digits", [](const fs::path& f) { Rewrite(f, "\"#FFDE82\"", "\"#FD8\""); }, "design.toml",
         "must be a colour"},
        {"size too small", [](const fs::path& f) { Rewrite(f, "message-size = 54", "message-size = 2"); },
         "design.toml", "\"text.message-size\" must be from 8 to 200"},
        {"shadow far away", [](const fs::path& f) { Rewrite(f, "[2, -3]", "[2, 40]"); }, "design.toml",
         "\"text.shadow-offset\" must be within 16"},
        {"no faces", [](const fs::path& f) { Rewrite(f, "[\"Noto Serif CJK SC\", \"Noto Sans CJK SC\"]", "[]"); },
         "design.toml", "\"faces\" must list 1 to 12"},
        {"a face twice", [](const fs::path& f) { Rewrite(f, "\"Noto Serif CJK SC\", \"Noto Sans CJK SC\"", "\"A\", \"A\""); },
         "design.toml", "the face \"A\" is listed twice"},
        {"art as a path out", [](const fs::path& f) { Rewrite(f, "\"backdrop.png\"", "\"../backdrop.png\""); },
         "design.toml", "\"art\" must name a .png file"},
        {"art not a PNG by name", [](const fs::path& f) { Rewrite(f, "\"backdrop.png\"", "\"backdrop.jpg\""); },
         "design.toml", "\"art\" must name a .png file"},
        {"missing art", [](const fs::path& f) { fs::remove(f / "backdrop.png"); }, "backdrop.png", "missing"},
        {"art of the smaller scale",
         [](const fs::path& f) { WritePng(f / "backdrop.png", kDesignWidth, kDesignHeight); }, "backdrop.png",
         "is 752x288, not 1504x576"},
        {"art that is no PNG", [](const fs::path& f) { WriteText(f / "backdrop.png", "GIF89a"); }, "backdrop.png",
         "not a PNG that can be read"},
        {"art cut short",
         [](const fs::path& f) {
             // Halving the file keeps the PNG header intact, so the failure appears only once the
             // pixels are decoded.
             const std::uintmax_t size = fs::file_size(f / "backdrop.png");
             fs::resize_file(f / "backdrop.png", size / 2);
         },
         "backdrop.png", "its pixels cannot be read"},
        {"missing card art", [](const fs::path& f) { fs::remove(f / "card.png"); }, "card.png", "missing"},
        {"card art of the picture's size",
         [](const fs::path& f) { WritePng(f / "card.png", kDesignArtWidth, kDesignArtHeight); }, "card.png",
         "is 1504x576, not 1504x790"},
        {"a design file far too large",
         [](const fs::path& f) { WriteText(f / "design.toml", kGoodFile + "#" + std::string(70000, 'x') + "\n"); },
         "design.toml", "larger than a design file can be"},
    };
    // Each case rebuilds the folder, spoils it, reads every pixel and removes it again, so no case
    // sees another's changes.
    for (const BadFolder& bad : cases) {
        SCOPED_TRACE(bad.what);
        const fs::path folder = WriteDesign("7-tanabata");
        bad.spoil(folder);
        const DesignsReading read = ReadDesigns(Folder().string(), ArtReading::kEverything);
        EXPECT_TRUE(read.designs.empty());
        const std::string expected = (folder / bad.file).string() + ": ";
        // rfind(expected, 0) == 0 means the fault begins with the folder's file path followed by
        // ": ".
        EXPECT_EQ(read.fault.rfind(expected, 0), 0u) << read.fault;
        EXPECT_NE(read.fault.find(bad.fault), std::string::npos) << read.fault;
        fs::remove_all(folder);
    }
}

TEST_F(DesignFolderTest, ACheckReadsTheArtWholeWhereTheStartReadsItsHeaders)
{
    // With either PNG halved, the default read still succeeds from the headers. The same "pixels
    // cannot be read" fault then comes from ReadArt or ReadCardArt, and from a kEverything read at
    // once.
    for (const char* file : {"backdrop.png", "card.png"}) {
        SCOPED_TRACE(file);
        const fs::path folder = WriteDesign("7");
        fs::resize_file(folder / file, fs::file_size(folder / file) / 2);
        const DesignsReading started = ReadDesigns(Folder().string());
        ASSERT_EQ(started.fault, "");
        const std::string expected = (folder / file).string() + ": its pixels cannot be read";
        const std::string later = std::string(file) == "card.png" ? ReadCardArt(started.designs[0]).fault
                                                                   : ReadArt(started.designs[0]).fault;
        EXPECT_EQ(later.rfind(expected, 0), 0u) << later;
        const std::string fault = ReadDesigns(Folder().string(), ArtReading::kEverything).fault;
        EXPECT_EQ(fault.rfind(expected, 0), 0u) << fault;
        fs::remove_all(folder);
    }
}

TEST_F(DesignFolderTest, RefusesAnIdUsedTwiceNamingBothFolders)
{
    WriteDesign("7-a");
    WriteDesign("7-b");
    const DesignsReading read = ReadDesigns(Folder().string());
    EXPECT_TRUE(read.designs.empty());
    // Both folders declare id 7. No design is returned, and the fault names 7-b's design.toml and
    // 7-a as the folder already holding the id.
    EXPECT_EQ(read.fault, (Folder() / "7-b" / "design.toml").string() + ": the id 7 is " +
                              (Folder() / "7-a").string() + "'s already");
}

TEST_F(DesignFolderTest, RefusesADirectoryWithoutDesignsOrNoneAtAll)
{
    // A design.toml placed directly in the directory does not count, since only subfolders hold
    // designs.
    WriteText(Folder() / "design.toml", kGoodFile);  // a design's file, not in a folder of its own
    EXPECT_EQ(ReadDesigns(Folder().string()).fault,
              Folder().string() + ": holds no designs (one folder each, with its design.toml)");
    const std::string missing = (Folder() / "nowhere").string();
    // A directory that does not exist gives a fault starting with its path; only that prefix is
    // compared.
    EXPECT_EQ(ReadDesigns(missing).fault.rfind(missing + ": cannot be read as the designs directory", 0), 0u);
}

}  // namespace
