/*
 * Turns engine failure codes and system error numbers into plain sentences about a file, and finds
 * the file and field that an engine message names. PlaceInEngineMessage pulls the path and field
 * out of the message text and maps one of the program's temporaries back to the file it replaces.
 * PlainMessage then picks a sentence by code and names the catalogue file when no file was found.
 * PlainEngineText and PlainEngineMessage parse first and then call PlainMessage; a code with no
 * sentence gives an empty string.
 */
#include "plain_messages.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <initializer_list>

#include "catalogue_backup.h"
#include "durable_files.h"

namespace shelfmate {

namespace {

std::string BaseName(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Compared by name only, without the folder, so a catalogue file in any folder counts.
bool IsCatalogueFile(const std::string& path) {
    const std::string name = BaseName(path);
    for (const char* own : {kCatalogueFile, kTitleIndexFile, kLocationIndexFile, kCatalogueBackupFile})
        if (name == own) return true;
    return false;
}

bool IsFolder(const std::string& path) {
    struct stat info {};
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The file's own file system, or its folder's when the file is not there.
bool OnReadOnlyDisk(const std::string& path) {
    struct statvfs info {};
    // When neither the file nor its folder can be examined, the disk is not taken as read-only,
    // and Refused falls through to the permission sentence.
    if (statvfs(path.c_str(), &info) != 0 && statvfs(xb::FolderOf(path).c_str(), &info) != 0) return false;
    return (info.f_flag & ST_RDONLY) != 0;
}

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

std::string Busy(const std::string& file) {
    // An empty file means the failure named none, and the catalogue is taken as the file held; its
    // own files, found by name, get the same sentence.
    if (file.empty() || IsCatalogueFile(file)) return kCatalogueBusyMessage;
    return Quoted(file) + " is open in another window or program; close it and try again";
}
std::string Folder(const std::string& file) { return Quoted(file) + " is a folder, not a file"; }
std::string ReadOnlyDisk(const std::string& file) { return Quoted(file) + " is on a disk that is read-only"; }
std::string NoPermission(const std::string& file) {
    return Quoted(file) + " cannot be written: it or its folder is read-only, or you have no permission to change it";
}
std::string DiskFull(const std::string& file) { return Quoted(file) + " could not be written: the disk may be full"; }
std::string Missing(const std::string& file) { return Quoted(file) + " does not exist"; }
std::string MissingFolder(const std::string& file) { return "The folder of " + Quoted(file) + " does not exist"; }
std::string Unreadable(const std::string& file) {
    return Quoted(file) + " could not be read: the disk or the file may be damaged";
}
std::string Damaged(const std::string& file, const std::string& field) {
    if (!field.empty()) return Quoted(file) + " is damaged: its field " + field + " is not valid";
    return Quoted(file) + " is damaged, or is not a catalogue file";
}

// Why a file may not be written, told by what stands at its path.
std::string Refused(const std::string& file) {
    // Order matters: a folder is reported before the disk's state, and missing permission is what
    // is left when neither holds.
    if (IsFolder(file)) return Folder(file);
    if (OnReadOnlyDisk(file)) return ReadOnlyDisk(file);
    return NoPermission(file);
}

// The text between `from` (after it) and the first of `ends` (or the end).
std::string Between(const std::string& text, std::size_t from, std::initializer_list<const char*> ends) {
    std::size_t end = text.size();
    for (const char* e : ends) end = std::min(end, text.find(e, from));
    return text.substr(from, end - from);
}

// A temporary of ours (".<name>.XXXXXX") stands for the file it is being
// written to replace: that is the file the user knows.
std::string FileBeingWritten(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = BaseName(path);
    if (name.size() < 9 || name[0] != '.') return path;
    // Drops the leading dot and the seven characters of ".XXXXXX": ".a.dbf.Ab12Cd" (13 characters)
    // gives "a.dbf", kept only when xb::IsTemporaryOf accepts the pair; the size test of 9 leaves
    // at least one character of name.
    const std::string target = name.substr(1, name.size() - 8);
    return xb::IsTemporaryOf(name, target) ? folder + target : path;
}

}  // namespace

FailurePlace PlaceInEngineMessage(const std::string& message) {
    FailurePlace place;
    // The engine names a file by its full path: the first word that starts
    // with a slash, up to the operation in brackets or the rest of the
    // sentence (folder names may hold blanks).
    for (std::size_t at = message.find('/'); at != std::string::npos; at = message.find('/', at + 1)) {
        // A slash counts only at the start or after a blank, "(" or ",", so slashes inside words
        // are passed over; "Cannot open /d/my files/x.dbf [write]" gives "/d/my files/x.dbf".
        if (at == 0 || message[at - 1] == ' ' || message[at - 1] == '(' || message[at - 1] == ',') {
            place.file = Between(message, at, {" [", " is not", " (", "]", ")"});
            break;
        }
    }
    // "<name> is not a dBASE database." names the file without its folder.
    const auto notTable = message.find(" is not a dBASE database");
    if (place.file.empty() && notTable != std::string::npos) place.file = message.substr(0, notTable);
    place.file = FileBeingWritten(place.file);
    // "Field: <name> [<type>] in ..." and "(Field <name> ends beyond ...)".
    const auto field = message.find("Field: ");
    if (field != std::string::npos) place.field = Between(message, field + 7, {" ["});
    const auto fieldEnd = message.find(" ends beyond the record length");
    // With no end found, fieldEnd is npos and rfind searches the whole text, so the test below
    // checks both; when this form is present it overrides the "Field: " one.
    const auto fieldStart = message.rfind("(Field ", fieldEnd);
    if (fieldEnd != std::string::npos && fieldStart != std::string::npos)
        place.field = message.substr(fieldStart + 7, fieldEnd - fieldStart - 7);
    return place;
}

std::string PlainMessage(int code, const std::string& file, const std::string& field) {
    // Busy gets the file as found, so it can tell the catalogue from another file; every other
    // sentence names the catalogue file when none was found.
    const std::string named = file.empty() ? std::string(kCatalogueFile) : file;
    switch (code) {
        case 32: case 33: case 162: return Busy(file);
        case 5: return Refused(named);
        case 19: case 150: return ReadOnlyDisk(named);
        case 2: return Missing(named);
        case 3: return MissingFolder(named);
        case 30: case 100: case 161: return Unreadable(named);
        case 29: case 101: case 160: case 227: case 1004: return DiskFull(named);
        case 210: case 211: case 213: case 222: return Damaged(named, field);
        // A code not listed gets no sentence, and the numbered message is shown alone.
        default: return "";
    }
}

std::string PlainEngineMessage(int code, const std::string& message) {
    const FailurePlace place = PlaceInEngineMessage(message);
    return PlainMessage(code, place.file, place.field);
}

std::string PlainEngineText(const std::string& text) {
    static const std::string kNumber = "Error # ";
    if (text.rfind(kNumber, 0) != 0) return "";
    // std::atoi gives 0 when no digits follow the prefix, and 0 has no sentence.
    const int code = std::atoi(text.c_str() + kNumber.size());
    const auto lineBreak = text.find("\r\n");
    // Without a CR LF there is no message to search, so the sentence names the catalogue file.
    return PlainEngineMessage(code, lineBreak == std::string::npos ? std::string() : text.substr(lineBreak + 2));
}

std::string PlainSystemMessage(int error, const std::string& path) {
    switch (error) {
        case EISDIR: return Folder(path);
        case EACCES: case EPERM: return Refused(path);
        case EROFS: return ReadOnlyDisk(path);
        case ENOSPC: case EDQUOT: case EFBIG: return DiskFull(path);
        case ENOENT: return Missing(path);
        case ENOTDIR: return MissingFolder(path);
        case EWOULDBLOCK: return Busy(path);
        case EIO: return Quoted(path) + " could not be written: the disk reported an error";
        default: return "";
    }
}

}  // namespace shelfmate
