#include "platform/speech_stand_in.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include <elf.h>
#include <link.h>
#include <sys/stat.h>

#include <glib.h>

#include "core/shell/program_path.hpp"
#include "platform/session_bus.hpp"

namespace mev {

namespace {

constexpr const char* LIBRARY_PATH = "LD_LIBRARY_PATH";
constexpr const char* FOLDER_NAME = "no-speech";
// The web engine as this process loaded it.
constexpr std::string_view ENGINE_LIBRARY = "libwebkitgtk-6.0.so";
// Its speech libraries all begin so.
constexpr std::string_view SPEECH_PREFIX = "libflite";

// The dynamic symbols of one loaded object, read from its GNU hash table.
struct CSymbolTable {
    // Filled by Read. hash points at the GNU hash header: bucket count, first hashed symbol index,
    // bloom word count, bloom shift.
    const ElfW(Sym)* symbols = nullptr;
    const char* names = nullptr;
    const std::uint32_t* hash = nullptr;
    std::uint32_t count = 0;

    // Skips the four header words and the bloom words, each as wide as an address.
    const std::uint32_t* Buckets() const
    {
        return reinterpret_cast<const std::uint32_t*>(reinterpret_cast<const ElfW(Addr)*>(hash + 4) + hash[2]);
    }
    const std::uint32_t* Chain() const { return Buckets() + hash[0]; }

    static std::uint32_t Hash(const char* name)
    {
        std::uint32_t h = 5381;
        for (; *name != '\0'; ++name)
            h = h * 33 + static_cast<unsigned char>(*name);
        return h;
    }

    bool Defines(const char* name) const
    {
        constexpr unsigned BITS = sizeof(ElfW(Addr)) * 8;
        const std::uint32_t buckets = hash[0], first = hash[1], bloomWords = hash[2], shift = hash[3];
        const auto* bloom = reinterpret_cast<const ElfW(Addr)*>(hash + 4);
        const std::uint32_t h = Hash(name);
        // Both bits in one bloom word must be set, or the name is surely absent. With 64-bit
        // addresses, 4 bloom words and h = 1000, the word is (1000 / 64) % 4 = 3 and the first bit
        // is 1000 % 64 = 40.
        const ElfW(Addr) word = bloom[(h / BITS) % bloomWords];
        const ElfW(Addr) mask = (ElfW(Addr)(1) << (h % BITS)) | (ElfW(Addr)(1) << ((h >> shift) % BITS));
        if ((word & mask) != mask)
            return false;
        for (std::uint32_t i = Buckets()[h % buckets]; i >= first && i < count; ++i) {
            const std::uint32_t entry = Chain()[i - first];
            // The low bit of a chain entry marks the chain's end, so it is ignored in the
            // comparison; an undefined symbol only imports the name.
            if ((entry | 1) == (h | 1) && symbols[i].st_shndx != SHN_UNDEF
                && std::strcmp(names + symbols[i].st_name, name) == 0)
                return true;
            if ((entry & 1) != 0)
                break;
        }
        return false;
    }

    // The table's size, which only the hash chains tell: past the highest chain's start,
    // up to its last entry.
    bool Read(const dl_phdr_info& info)
    {
        for (int i = 0; i < info.dlpi_phnum; ++i) {
            if (info.dlpi_phdr[i].p_type != PT_DYNAMIC)
                continue;
            // The loader has made these addresses absolute on most systems, not on all.
            auto address = [&](ElfW(Addr) value) { return value < info.dlpi_addr ? value + info.dlpi_addr : value; };
            for (auto* entry = reinterpret_cast<const ElfW(Dyn)*>(info.dlpi_addr + info.dlpi_phdr[i].p_vaddr);
                 entry->d_tag != DT_NULL; ++entry) {
                if (entry->d_tag == DT_SYMTAB)
                    symbols = reinterpret_cast<const ElfW(Sym)*>(address(entry->d_un.d_ptr));
                else if (entry->d_tag == DT_STRTAB)
                    names = reinterpret_cast<const char*>(address(entry->d_un.d_ptr));
                else if (entry->d_tag == DT_GNU_HASH)
                    hash = reinterpret_cast<const std::uint32_t*>(address(entry->d_un.d_ptr));
            }
        }
        // Zero buckets or bloom words would make Defines divide by zero, so such an object counts
        // as unreadable.
        if (symbols == nullptr || names == nullptr || hash == nullptr || hash[0] == 0 || hash[2] == 0)
            return false;
        const std::uint32_t first = hash[1];
        std::uint32_t last = 0;
        for (std::uint32_t b = 0; b < hash[0]; ++b)
            last = std::max(last, Buckets()[b]);
        // All buckets empty: no symbol is hashed, so the table ends at the first hashed index.
        // E.g. first = 5 with every bucket 0 gives count 5.
        if (last < first) {
            count = first;
            return true;
        }
        // Walks the highest chain to the entry whose low bit ends it; that symbol is the table's
        // last.
        while ((Chain()[last - first] & 1) == 0)
            ++last;
        count = last + 1;
        return true;
    }
};

struct CLoadedObjects {
    bool engineRead = false;
    CSymbolTable engine;
    std::vector<std::pair<std::string, CSymbolTable>> speech; // file name, table
    // Starts true so any failed read turns it false for good; whether a speech library was found
    // at all is told by speech being empty.
    bool speechRead = true;
};

int CollectObject(dl_phdr_info* info, size_t, void* data)
{
    auto& objects = *static_cast<CLoadedObjects*>(data);
    const std::string_view path = info->dlpi_name != nullptr ? info->dlpi_name : "";
    const std::string_view name = path.substr(path.rfind('/') + 1); // npos + 1: the whole path
    // starts_with lets file names with a version after .so match.
    if (name.starts_with(ENGINE_LIBRARY)) {
        objects.engineRead = objects.engine.Read(*info);
    } else if (name.starts_with(SPEECH_PREFIX)) {
        CSymbolTable table;
        objects.speechRead = table.Read(*info) && objects.speechRead;
        objects.speech.emplace_back(std::string(name), table);
    }
    return 0;
}

std::string& FolderInUse()
{
    static std::string folder;
    return folder;
}

} // namespace

const CSpeechStandIn& BuiltSpeechStandIn()
{
    static const CSpeechStandIn standIn = [] {
        CSpeechStandIn made;
#define MEV_SPEECH_LIBRARY(soname) made.libraries.emplace_back(soname);
#define MEV_SPEECH_FUNCTION(name) made.functions.emplace_back(#name);
#include "speech_stand_in_names.inc"
#undef MEV_SPEECH_LIBRARY
#undef MEV_SPEECH_FUNCTION
        // Sorted once so offers can use binary_search.
        std::sort(made.functions.begin(), made.functions.end());
        return made;
    }();
    return standIn;
}

std::string SpeechStandInShortfall(const CSpeechStandIn& standIn)
{
    CLoadedObjects objects;
    dl_iterate_phdr(&CollectObject, &objects);
    // Checks run in this order, so the reason returned is the first that applies.
    if (!objects.engineRead)
        return "the web engine's symbols cannot be read";
    if (objects.speech.empty())
        return "the web engine links no speech library";
    if (!objects.speechRead)
        return "a speech library's symbols cannot be read";
    auto offers = [&](const char* function) {
        return std::binary_search(standIn.functions.begin(), standIn.functions.end(), std::string_view(function));
    };
    for (const auto& [name, table] : objects.speech) {
        if (std::find(standIn.libraries.begin(), standIn.libraries.end(), name) == standIn.libraries.end())
            return name + " has no stand-in";
        // Whatever else links these libraries (a media plugin loaded later) finds each of
        // their functions.
        for (std::uint32_t i = table.hash[1]; i < table.count; ++i) {
            const ElfW(Sym)& symbol = table.symbols[i];
            const unsigned type = ELF64_ST_TYPE(symbol.st_info); // the same for 32-bit objects
            if (symbol.st_shndx != SHN_UNDEF && (type == STT_FUNC || type == STT_GNU_IFUNC)
                && !offers(table.names + symbol.st_name))
                return std::string(table.names + symbol.st_name) + " of " + name + " has no stand-in";
        }
    }
    // The engine takes only functions from them so far; a variable it took would be missing.
    for (std::uint32_t i = 1; i < objects.engine.count; ++i) {
        const ElfW(Sym)& symbol = objects.engine.symbols[i];
        const char* name = objects.engine.names + symbol.st_name;
        if (symbol.st_shndx != SHN_UNDEF || *name == '\0' || offers(name))
            continue;
        for (const auto& [library, table] : objects.speech) {
            if (table.Defines(name))
                return std::string(name) + " of " + library + " has no stand-in";
        }
    }
    return {};
}

std::string FindSpeechStandIn()
{
    const std::string folder = GetProgramFolder();
    const CSpeechStandIn& standIn = BuiltSpeechStandIn();
    if (folder.empty() || standIn.libraries.empty())
        return {};
    for (const std::string& candidate : {folder + "/" + FOLDER_NAME, folder + "/../" + FOLDER_NAME,
                                         folder + "/../libexec/mev/" + FOLDER_NAME}) {
        const std::string first = candidate + "/" + std::string(standIn.libraries.front());
        struct stat info {};
        if (stat(first.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            // realpath returns a malloc'd absolute path, hence free; when it fails the path stays
            // as built.
            char* resolved = realpath(candidate.c_str(), nullptr);
            std::string path = resolved != nullptr ? resolved : candidate;
            free(resolved);
            return path;
        }
    }
    return {};
}

std::string UseSpeechStandIn(const std::string& folder)
{
    // Once a folder is in use, every later call returns it whatever is given; an empty folder only
    // asks for the current one.
    if (folder.empty() || !FolderInUse().empty())
        return FolderInUse();
    // A folder whose name holds the list's separators cannot be given.
    if (folder.find_first_of(":;") != std::string::npos)
        return {};
    // A shortfall leaves the environment untouched and is logged at debug level only.
    if (const std::string shortfall = SpeechStandInShortfall(BuiltSpeechStandIn()); !shortfall.empty()) {
        g_debug("Speech libraries loaded as they are: %s", shortfall.c_str());
        return {};
    }
    // Recorded so launched programs get the old value back, or lose the variable when it was
    // unset. Folder /opt/x/no-speech with old value /a gives /opt/x/no-speech:/a.
    const char* original = g_getenv(LIBRARY_PATH);
    const std::string path = original != nullptr && *original != '\0' ? folder + ":" + original : folder;
    HideFromLaunchedPrograms(LIBRARY_PATH, original);
    g_setenv(LIBRARY_PATH, path.c_str(), TRUE);
    FolderInUse() = folder;
    return folder;
}

const std::string& SpeechStandInFolder()
{
    return FolderInUse();
}

} // namespace mev
