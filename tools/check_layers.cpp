// Checks the program's include graph against its layers:
//   app -> editor -> ui -> platform (qt/, fake/) -> search -> document, convert -> text
// A file may include a file of its own folder or of a folder its layer is
// allowed to use; cli/ sits beside the window and uses the GUI-free layers.
// The files of a folder include each other without a circle, and the GUI-free
// folders include no Qt header. Includes are flat ("name.h"), so a name is
// looked up in the including file's folder first, then in every folder.
//   check_layers ROOT   prints each fault and exits with 1 when there is one
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Layer {
    std::string folder;
    std::vector<std::string> uses; // only folders listed before this one
    bool qtFree;
};

// Bottom first.
const std::vector<Layer> kLayers = {
    {"text", {}, true},
    {"convert", {"text"}, true},
    {"document", {"text"}, true},
    {"search", {"document", "convert", "text"}, true},
    {"platform", {"search", "document", "convert", "text"}, true},
    {"platform/qt", {"platform", "search", "document", "convert", "text"}, false},
    {"platform/fake", {"platform", "search", "document", "convert", "text"}, false},
    {"ui", {"platform/qt", "platform", "search", "document", "convert", "text"}, false},
    {"editor", {"ui", "platform/qt", "platform", "search", "document", "convert", "text"}, false},
    {"app", {"editor", "ui", "platform/qt", "platform", "search", "document", "convert", "text"}, false},
    {"cli", {"document", "convert", "text"}, true},
};

struct Include {
    std::string name;
    int line;
};

struct SourceFile {
    std::string folder;
    std::string name;
    std::vector<Include> quoted;
    std::vector<Include> qt;
    std::string Path() const { return folder + "/" + name; }
};

bool IsSource(const fs::path& path)
{
    const std::string ext = path.extension().string();
    return ext == ".h" || ext == ".cpp" || ext == ".inc";
}

SourceFile Read(const fs::path& path, const std::string& folder)
{
    static const std::regex quoted(R"(^\s*#\s*include\s*"([^"]+)\")");
    static const std::regex qt(R"(^\s*#\s*include\s*<(Q[A-Za-z]*|Qt[A-Za-z]*/[^>]*)>)");
    SourceFile file{folder, path.filename().string(), {}, {}};
    std::ifstream in(path);
    std::string text;
    std::smatch match;
    for (int line = 1; std::getline(in, text); ++line) {
        if (std::regex_search(text, match, quoted))
            file.quoted.push_back({fs::path(match[1].str()).filename().string(), line});
        else if (std::regex_search(text, match, qt))
            file.qt.push_back({match[1].str(), line});
    }
    return file;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: check_layers ROOT\n";
        return 2;
    }
    const fs::path root = argv[1];
    std::vector<std::string> faults;

    std::map<std::string, const Layer*> layers;
    for (const Layer& layer : kLayers) {
        for (const std::string& used : layer.uses)
            if (!layers.count(used))
                faults.push_back("the layer table lets " + layer.folder + "/ use " + used + "/, which is not below it");
        layers[layer.folder] = &layer;
    }

    std::vector<SourceFile> files;
    std::map<std::string, std::vector<std::size_t>> byName;
    for (const Layer& layer : kLayers) {
        const fs::path folder = root / layer.folder;
        if (!fs::is_directory(folder)) continue;
        std::vector<fs::path> paths;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder))
            if (entry.is_regular_file() && IsSource(entry.path())) paths.push_back(entry.path());
        std::sort(paths.begin(), paths.end());
        for (const fs::path& path : paths) {
            byName[path.filename().string()].push_back(files.size());
            files.push_back(Read(path, layer.folder));
        }
    }

    for (const auto& [name, where] : byName) {
        const bool header = fs::path(name).extension() != ".cpp";
        if (header && where.size() > 1)
            faults.push_back(name + " is in both " + files[where[0]].folder + "/ and " + files[where[1]].folder +
                             "/: a flat include cannot tell them apart");
    }

    // The file each quoted include names, or none when it is no source of ours
    // (a generated file, a test's helper).
    const auto resolve = [&](const SourceFile& from, const std::string& name) -> long {
        const auto found = byName.find(name);
        if (found == byName.end()) return -1;
        for (std::size_t index : found->second)
            if (files[index].folder == from.folder) return long(index);
        return long(found->second.front());
    };

    std::vector<std::vector<std::size_t>> sameFolder(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        const SourceFile& file = files[i];
        const Layer& layer = *layers[file.folder];
        for (const Include& include : file.quoted) {
            const long target = resolve(file, include.name);
            if (target < 0) continue;
            const std::string& to = files[std::size_t(target)].folder;
            if (to == file.folder) {
                if (std::size_t(target) != i) sameFolder[i].push_back(std::size_t(target));
            } else if (std::find(layer.uses.begin(), layer.uses.end(), to) == layer.uses.end()) {
                faults.push_back(file.Path() + ":" + std::to_string(include.line) + ": includes " + include.name +
                                 " of " + to + "/, which " + file.folder + "/ must not use");
            }
        }
        if (layer.qtFree)
            for (const Include& include : file.qt)
                faults.push_back(file.Path() + ":" + std::to_string(include.line) + ": includes the Qt header <" +
                                 include.name + ">, but " + file.folder + "/ is built without Qt");
    }

    // Circles between the files of a folder: a depth-first walk that reports
    // each back edge with the path that closes it.
    enum class Mark { New, Open, Done };
    std::vector<Mark> marks(files.size(), Mark::New);
    std::vector<std::size_t> path;
    const auto walk = [&](auto&& self, std::size_t node) -> void {
        marks[node] = Mark::Open;
        path.push_back(node);
        for (std::size_t next : sameFolder[node]) {
            if (marks[next] == Mark::Open) {
                std::string circle;
                for (auto it = std::find(path.begin(), path.end(), next); it != path.end(); ++it)
                    circle += files[*it].name + " -> ";
                faults.push_back("circle of includes in " + files[node].folder + "/: " + circle + files[next].name);
            } else if (marks[next] == Mark::New) {
                self(self, next);
            }
        }
        path.pop_back();
        marks[node] = Mark::Done;
    };
    for (std::size_t i = 0; i < files.size(); ++i)
        if (marks[i] == Mark::New) walk(walk, i);

    for (const std::string& fault : faults) std::cout << fault << '\n';
    if (!faults.empty()) {
        std::cout << faults.size() << " include fault(s)\n";
        return 1;
    }
    std::cout << files.size() << " files in " << kLayers.size() << " layers: no include runs back up, no circle\n";
    return 0;
}
