// Helper of the fuzzers that serve firmware files: they run in a folder of their own
// (firmware files are opened by name in the working directory). The paths the fuzzer
// was given, corpus folders, single inputs, the artifact prefix, dictionaries, still mean
// what the caller meant: relative ones are made absolute from the folder the run started
// in before the target changes folder, and crash files go there unless the caller said
// where. Call from LLVMFuzzerInitialize, which runs before libFuzzer reads its arguments.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace fuzzrun {

inline std::string Absolute(const std::string& start, const std::string& path)
{
    return path.empty() || path[0] == '/' ? path : start + "/" + path;
}

// libFuzzer's flags whose value is a path, or a comma-separated list of paths.
inline bool PathFlag(const std::string& name)
{
    for (const char* f : {"artifact_prefix", "exact_artifact_path", "dict", "features_dir", "merge_control_file",
                          "mutation_graph_file", "data_flow_trace"})
        if (name == f)
            return true;
    return false;
}

// The arguments with every relative path made absolute from `start`.
inline std::vector<std::string> AbsoluteArguments(int argc, char** argv, const std::string& start)
{
    std::vector<std::string> out;
    bool artifactPrefix = false;
    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i];
        if (i == 0 || a.empty()) {
            out.push_back(a);
            continue;
        }
        if (a[0] != '-') {
            out.push_back(Absolute(start, a));   // a corpus folder or an input file
            continue;
        }
        const size_t eq = a.find('=');
        const std::string name = a.substr(1, eq == std::string::npos ? std::string::npos : eq - 1);
        if (eq != std::string::npos && name == "seed_inputs") {
            std::string list = a.substr(eq + 1), joined;
            size_t at = 0;
            while (at <= list.size()) {
                size_t comma = list.find(',', at);
                if (comma == std::string::npos)
                    comma = list.size();
                std::string item = list.substr(at, comma - at);
                item = !item.empty() && item[0] == '@' ? "@" + Absolute(start, item.substr(1)) : Absolute(start, item);
                joined += (joined.empty() ? "" : ",") + item;
                at = comma + 1;
            }
            out.push_back("-seed_inputs=" + joined);
            continue;
        }
        if (eq != std::string::npos && PathFlag(name)) {
            artifactPrefix = artifactPrefix || name == "artifact_prefix";
            out.push_back("-" + name + "=" + Absolute(start, a.substr(eq + 1)));
            continue;
        }
        out.push_back(a);
    }
    if (!artifactPrefix)
        out.push_back("-artifact_prefix=" + start + "/");
    return out;
}

// Creates a folder from `pattern` ("/tmp/name-XXXXXX", changed in place), makes the
// arguments absolute and changes into it. The caller removes the folder at exit. False
// (with the reason on standard error) when the folder cannot be made or entered.
inline bool EnterRunDirectory(int* argc, char*** argv, char* pattern)
{
    static std::vector<std::string> arguments;
    static std::vector<char*> pointers;
    char start[4096];
    if (!getcwd(start, sizeof start)) {
        std::perror("fuzz: getcwd");
        return false;
    }
    arguments = AbsoluteArguments(*argc, *argv, start);
    pointers.clear();
    for (std::string& a : arguments)
        pointers.push_back(a.data());
    pointers.push_back(nullptr);
    *argc = int(arguments.size());
    *argv = pointers.data();
    if (!mkdtemp(pattern) || chdir(pattern) != 0) {
        std::perror("fuzz: run folder");
        return false;
    }
    return true;
}

// The firmware fuzzers' folder: "V1.bin" of 3000 bytes to serve, the folder removed at
// exit. Call from LLVMFuzzerInitialize.
inline void EnterFirmwareFolder(int* argc, char*** argv)
{
    static char folder[] = "/tmp/fuzz-firmware-XXXXXX";
    if (!EnterRunDirectory(argc, argv, folder))
        std::exit(1);
    std::atexit([] {
        if (chdir("/") == 0) {
            unlink((std::string(folder) + "/V1.bin").c_str());
            rmdir(folder);
        }
    });
    if (FILE* f = std::fopen("V1.bin", "wb")) {
        for (int i = 0; i < 3000; ++i)
            std::fputc(i * 7, f);
        std::fclose(f);
    }
}

} // namespace fuzzrun
