// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Finding files in folders: the wildcard match of the directory search, the breadth-first walk
// over a folder tree, one folder's file listing, and the walk-and-list that the folder button,
// a dropped folder and the command line share. Names are Unicode throughout; each folder's
// names are taken sorted ignoring case, so the order is the same on every file system.

#include "filelist/wildcard.h"
#include "platform/userprompts.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace pv {

// What a walk needs from its caller. Every member may be left empty.
struct WalkContext {
    // Where the walk reports its own failures by the window's rules (see GetSubDirectories2016).
    UserPrompts* prompts = nullptr;

    // Called regularly: for every folder, and every 256 entries while reading a large one. It may
    // throw to abandon the walk; the exception leaves the walk at once and nothing is left open.
    std::function<void()> yield;

    // When set, told once of each thing the walk leaves out unseen, instead of keeping quiet or
    // reporting through prompts: a folder that cannot be listed (permission denied, vanished,
    // replaced by a link mid-walk, any other failure) or not even looked at (its parent lacks
    // search permission), with its path; and an entry whose name is no text in the local
    // encoding, as the folder path plus the name with those bytes shown as \xNN. The reason is
    // a few lower-case words ("permission denied"). Links to folders are not told: they are
    // simply no subfolders. So that collectFolderFiles tells an unreadable folder exactly once
    // in all: a folder the walk removes from the list is told here; a folder that stays in the
    // list unwalked is left to the files pass, whose failure goes to onListingFailure (here when
    // that is not set) and whose success leaves "its subfolders could not be read: ..." here.
    std::function<void(const QString& path, const QString& reason)> onSkipped = nullptr;

    // When set, collectFolderFiles leaves out the files it answers true for, asked with the
    // file's path and its name alone.
    std::function<bool(const QString& path, const QString& name)> skipFile = nullptr;
};

// Told about a folder whose files could not be listed; that folder then contributes no files.
using ListingFailureHandler =
    std::function<void(const QString& folder, const QString& description)>;

// True when a folder name holds a control character (below 32 or 127 to 159) or "?".
bool HasOddCharacters(const QString& name);

// True when the path (links followed) is a regular file. Looks at the file's metadata only:
// opening a FIFO would block and opening a device may act.
bool IsOpenableFile(const QString& path);

// The names, without folder part, of the folder's openable files (hidden ones included) that
// match the pattern, sorted ignoring case. The folder may end in a separator or not. A folder
// that cannot be listed throws EngineError: 70 permission denied, 76 path not found.
QStringList ListFolderFiles(const QString& folder, const QString& pattern);

// Extends `folders` (entries ending in one separator) breadth-first with every subfolder at any
// depth (one level only when recurse is false): first-level subfolders, then second-level ones,
// each level in the order of its parents and within a parent sorted ignoring case. A symbolic
// link to a folder is no subfolder (as with find and rsync), so a walk never leaves the tree it
// was given; the given folders themselves may be links. Subfolders whose attribute value is
// exactly 22 or 1046, whose names are odd or too long, and everything beneath them are left out,
// as are folders already walked. A folder that cannot be listed for want of permission or
// because it vanished is removed from its collection; other failures keep it, unwalked. Without
// ctx.onSkipped that happens without a message, but for the failures that the window reports
// through ctx.prompts. A throw from ctx.yield leaves `folders` part-extended.
void GetSubDirectories2016(QStringList& folders, bool recurse, const WalkContext& ctx = {});

// The files of a folder and all its subfolders, folder by folder in walk order: each folder's
// listing with `pattern`, links to files included, without names beginning with "~", without
// hidden regular files (attribute value exactly 34) and without those ctx.skipFile answers true
// for, as tidy paths. A folder of the walk whose listing fails is passed to onListingFailure
// (when set, else to ctx.onSkipped) and skipped. Folders the walk removed, and entries whose
// names are no text, go to ctx.onSkipped alone.
QStringList collectFolderFiles(const QString& folder, const QString& pattern,
                               const WalkContext& ctx = {},
                               const ListingFailureHandler& onListingFailure = {});

}  // namespace pv
