// The libraries form the layers of ARCHITECTURE.md: no folder includes a header of a folder
// in a higher layer or links its library, no two folders depend on each other, directly or
// around a circle, and a folder that includes a header of another folder's library declares
// that library in its CMakeLists.txt.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/exchange_scratch.h"

namespace raykite {
namespace {

namespace fs = std::filesystem;

using layer_table = std::map<std::string, int>;  // folder -> layer

// The rows "| N | `folder/`, ... |" of the section "## Layers".
layer_table read_layers(const fs::path& architecture) {
    std::ifstream in(architecture);
    layer_table layers;
    std::string line;
    bool in_section = false;
    while (std::getline(in, line)) {
        if (line.starts_with("## ")) in_section = line == "## Layers";
        if (!in_section || !line.starts_with("| ")) continue;
        std::istringstream row(line.substr(2));
        int layer = 0;
        if (!(row >> layer)) continue;  // the header
        const std::size_t cells_start = line.find('|', 2);
        const std::string folders =
            line.substr(cells_start, line.find('|', cells_start + 1) - cells_start);
        for (std::size_t at = 0; (at = folders.find('`', at)) != std::string::npos;) {
            const std::size_t end = folders.find('`', at + 1);
            std::string folder = folders.substr(at + 1, end - at - 1);
            if (folder.ends_with("/")) folder.pop_back();
            layers[folder] = layer;
            at = end + 1;
        }
    }
    return layers;
}

struct include_line {
    std::string file;  // relative to the source root
    int line = 0;
    std::string from, to;  // folders
};

// Every include of a header of another layered folder, from the layered folders that exist.
std::vector<include_line> folder_includes(const fs::path& root, const layer_table& layers) {
    std::vector<include_line> includes;
    for (const auto& [folder, layer] : layers) {
        if (!fs::is_directory(root / folder)) continue;  // a folder still to come
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            const std::string ext = entry.path().extension().string();
            if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
            std::ifstream in(entry.path());
            std::string text;
            for (int number = 1; std::getline(in, text); ++number) {
                if (!text.starts_with("#include \"")) continue;
                const std::string target = text.substr(10, text.find('"', 10) - 10);
                const std::string to = target.substr(0, target.find('/'));
                if (to == folder || !layers.contains(to)) continue;
                includes.push_back({fs::relative(entry.path(), root).string(), number, folder, to});
            }
        }
    }
    return includes;
}

struct link_line {
    std::string file;  // the folder's CMakeLists.txt, relative to the source root
    int line = 0;
    std::string from, to;  // folders
};

// The folder whose library is `word` ("raykite_fit": fit), or "" for any other word.
std::string library_folder(const std::string& word, const layer_table& layers) {
    if (!word.starts_with("raykite_")) return "";
    const std::string folder = word.substr(8);
    return layers.contains(folder) ? folder : "";
}

// Every library of another layered folder named in the CMakeLists.txt of a layered folder
// (outside comments, and not a function's name): what the folder's targets link.
std::vector<link_line> folder_links(const fs::path& root, const layer_table& layers) {
    std::vector<link_line> links;
    for (const auto& [folder, layer] : layers) {
        std::ifstream in(root / folder / "CMakeLists.txt");
        std::string text;
        for (int number = 1; std::getline(in, text); ++number) {
            text = text.substr(0, text.find('#'));
            for (std::size_t at = 0; (at = text.find("raykite_", at)) != std::string::npos;) {
                std::size_t end = at;
                while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) ||
                                             text[end] == '_'))
                    ++end;
                const std::string to = library_folder(text.substr(at, end - at), layers);
                if (!to.empty() && to != folder && (end == text.size() || text[end] != '(')) {
                    links.push_back({folder + "/CMakeLists.txt", number, folder, to});
                }
                at = end;
            }
        }
    }
    return links;
}

// True when the folder's CMakeLists.txt builds the folder's own library.
bool has_library(const fs::path& root, const std::string& folder) {
    std::ifstream in(root / folder / "CMakeLists.txt");
    std::stringstream text;
    text << in.rdbuf();
    return text.str().find("raykite_folder_library(raykite_" + folder) != std::string::npos;
}

// One line per include or link of a higher layer, per include of a library the folder does
// not link, and per folder that depends on itself through others.
std::vector<std::string> layer_violations(const fs::path& root, const layer_table& layers) {
    std::vector<std::string> found;
    std::map<std::string, std::set<std::string>> uses, links;
    const auto layer_of = [&](const std::string& folder) {
        return " (layer " + std::to_string(layers.at(folder)) + ")";
    };
    for (const link_line& link : folder_links(root, layers)) {
        uses[link.from].insert(link.to);
        links[link.from].insert(link.to);
        if (layers.at(link.to) > layers.at(link.from)) {
            found.push_back(link.file + ":" + std::to_string(link.line) + ": " + link.from +
                            layer_of(link.from) + " links " + link.to + layer_of(link.to));
        }
    }
    std::set<std::pair<std::string, std::string>> unlinked;
    for (const include_line& in : folder_includes(root, layers)) {
        uses[in.from].insert(in.to);
        if (layers.at(in.to) > layers.at(in.from)) {
            found.push_back(in.file + ":" + std::to_string(in.line) + ": " + in.from +
                            layer_of(in.from) + " includes " + in.to + layer_of(in.to));
        } else if (has_library(root, in.from) && has_library(root, in.to) &&
                   !links[in.from].contains(in.to) && unlinked.insert({in.from, in.to}).second) {
            found.push_back(in.file + ":" + std::to_string(in.line) + ": " + in.from +
                            " includes " + in.to + " but its library does not link raykite_" +
                            in.to);
        }
    }
    for (const auto& [start, direct] : uses) {
        std::set<std::string> reached;
        std::vector<std::string> open(direct.begin(), direct.end());
        while (!open.empty()) {
            const std::string folder = open.back();
            open.pop_back();
            if (!reached.insert(folder).second) continue;
            for (const std::string& next : uses[folder]) open.push_back(next);
        }
        if (reached.contains(start)) found.push_back(start + " depends on itself through others");
    }
    return found;
}

TEST(Layers, NoLibraryIncludesOrLinksAHigherLayerOrDependsOnItself) {
    const fs::path root = RAYKITE_SOURCE_DIR;
    const layer_table layers = read_layers(root / "ARCHITECTURE.md");
    ASSERT_EQ(layers.at("core"), 1) << "ARCHITECTURE.md's layer table was not read";
    ASSERT_GT(layers.at("driver"), layers.at("engine"));
    ASSERT_FALSE(folder_includes(root, layers).empty());
    ASSERT_FALSE(folder_links(root, layers).empty()) << "no folder's CMakeLists.txt was read";
    for (const std::string& violation : layer_violations(root, layers)) ADD_FAILURE() << violation;
}

TEST(Layers, UpwardIncludesAndLinksMissingLinksAndCirclesAreFound) {
    testing::scratch_directory scratch;
    const fs::path root = scratch.path();
    for (const char* folder : {"core", "config", "exchange", "model", "driver"})
        fs::create_directory(root / folder);
    testing::write_file(scratch.file("core/text.h"),
                        "#include \"core/other.h\"\n#include \"driver/view.h\"\n");
    testing::write_file(scratch.file("core/CMakeLists.txt"),
                        "raykite_folder_library(raykite_core SOURCES text.cpp)\n");
    testing::write_file(scratch.file("config/a.cpp"), "#include \"exchange/b.h\"\n");
    testing::write_file(scratch.file("exchange/b.cpp"),
                        "#include \"config/a.h\"\n#include <string>\n");
    // model uses core's header without linking it, and links the program's library.
    testing::write_file(scratch.file("model/m.cpp"), "#include \"core/text.h\"\n");
    testing::write_file(scratch.file("model/CMakeLists.txt"),
                        "# links raykite_core through raykite_driver\n"
                        "raykite_folder_library(raykite_model SOURCES m.cpp\n"
                        "  PRIVATE raykite_driver)\n");
    testing::write_file(scratch.file("driver/view.cpp"), "#include <vector>\n");
    testing::write_file(scratch.file("driver/CMakeLists.txt"),
                        "raykite_folder_library(raykite_driver SOURCES view.cpp\n"
                        "  PRIVATE raykite_model raykite_core)\n");
    const layer_table layers{{"core", 1},   {"config", 2}, {"exchange", 2},
                             {"model", 2},  {"driver", 6}, {"web", 6}};
    const std::vector<std::string> found = layer_violations(root, layers);
    const std::vector<std::string> expected{
        "model/CMakeLists.txt:3: model (layer 2) links driver (layer 6)",
        "core/text.h:2: core (layer 1) includes driver (layer 6)",
        "model/m.cpp:1: model includes core but its library does not link raykite_core",
        "config depends on itself through others",
        "core depends on itself through others",
        "driver depends on itself through others",
        "exchange depends on itself through others",
        "model depends on itself through others",
    };
    EXPECT_EQ(found, expected);
}

}  // namespace
}  // namespace raykite
