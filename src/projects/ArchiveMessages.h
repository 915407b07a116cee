// Texts of the archive errors (internal).
#pragma once

namespace corvane::archive_messages {

inline constexpr const char* kNotArchive = "Not archive";
inline constexpr const char* kArchiveNotFound = "Could not find archive";
inline constexpr const char* kCannotCreateDestination = "Could not create destination directory";
// Raised both for an archive with no entries and for one that libzip cannot open or whose entry
// name cannot be read.
inline constexpr const char* kNoFilesOrBadArchive = "No files in archive or bad archive";
inline constexpr const char* kCannotCreateArchive = "Could not create archive";
inline constexpr const char* kCannotReplaceArchive = "Could not replace an archive";
inline constexpr const char* kCannotOpenStream = "Could not open a filestream";
inline constexpr const char* kCannotReposition = "Reposition of filestream pointer failed";

// Our own additions, each followed by the entry name or a detail.
inline constexpr const char* kEntryOutside =
    "Archive entry would be written outside the destination folder: ";
inline constexpr const char* kEntryIsLink = "Archive entry is a symbolic link: ";
inline constexpr const char* kEntryTooLong = "Archive entry path is too long: ";
// Ends the message when making a folder level, creating the hidden file, copying, closing or the
// final commit fails; the detail is the normalized entry name.
inline constexpr const char* kCannotExtractEntry = "Could not extract archive entry: ";
inline constexpr const char* kEntryLargerThanListed =
    "Archive entry holds more data than the archive's directory lists for it: ";
// Followed by a sentence giving the bytes needed, the margin kept free, the folder and its free
// bytes.
inline constexpr const char* kNotEnoughSpace = "Not enough free space to extract the archive: ";
inline constexpr const char* kCannotTellFreeSpace = "Cannot tell the free space of ";
inline constexpr const char* kCannotWriteArchive = "Could not create archive: ";
// Raised when the archive path exists before packing starts, or when the rename that refuses to
// replace finds the name taken.
inline constexpr const char* kArchiveExists = "Could not create archive, the name is taken: ";
inline constexpr const char* kConversionReadFailed =
    "Conversion failed, the source archive could not be read completely";
inline constexpr const char* kConversionWriteFailed =
    "Conversion failed, the converted archive could not be written completely";

}  // namespace corvane::archive_messages
