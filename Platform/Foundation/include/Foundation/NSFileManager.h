// Files and folders: existence, copies, moves, removal, creation, attributes and listings. Failures return
// false (or nil) with an NSError in NSPOSIXErrorDomain naming the path.
#pragma once

#include <Foundation/NSObject.h>

class NSArray;
class NSData;
class NSDictionary;
class NSError;

// Keys of attribute dictionaries.
extern NSString* const NSFileType;
extern NSString* const NSFileTypeDirectory;
extern NSString* const NSFileTypeRegular;
extern NSString* const NSFileTypeSymbolicLink;
extern NSString* const NSFileTypeUnknown;
extern NSString* const NSFileSize;
extern NSString* const NSFileModificationDate;
extern NSString* const NSFilePosixPermissions;
extern NSString* const NSFileOwnerAccountID;

class NSFileManager : public NSObject {
public:
    static NSFileManager* defaultManager();

    bool fileExistsAtPath(NSString* path) const;
    bool fileExistsAtPath(NSString* path, bool* isDirectory) const;
    bool isReadableFileAtPath(NSString* path) const;
    bool isWritableFileAtPath(NSString* path) const;

    // Copies a file or a whole folder (links as links); the destination must not exist.
    bool copyItemAtPath(NSString* source, NSString* destination, NSError** error = nullptr);
    // Renames, or copies and removes across file systems; the destination must not exist.
    bool moveItemAtPath(NSString* source, NSString* destination, NSError** error = nullptr);
    // Removes a file, a link (not what it points to) or a whole folder.
    bool removeItemAtPath(NSString* path, NSError** error = nullptr);
    // NSFilePosixPermissions in the attributes sets the new folders' mode (0755 without).
    bool createDirectoryAtPath(NSString* path, bool withIntermediateDirectories, NSDictionary* attributes,
                               NSError** error = nullptr);
    // Writes the file whole (atomically); false when it cannot be written.
    bool createFileAtPath(NSString* path, NSData* contents, NSDictionary* attributes);
    NSData* contentsAtPath(NSString* path) const;

    // NSFileType, NSFileSize, NSFileModificationDate, NSFilePosixPermissions, NSFileOwnerAccountID of the item
    // itself (a link is not followed).
    NSDictionary* attributesOfItemAtPath(NSString* path, NSError** error = nullptr) const;
    // Names in the folder, sorted, without "." and "..".
    NSArray* contentsOfDirectoryAtPath(NSString* path, NSError** error = nullptr) const;
    NSString* currentDirectoryPath() const;
};
