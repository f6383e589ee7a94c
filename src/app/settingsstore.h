// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The per-user settings store: string values by key in the application's one section. Every
// value is written the moment it changes; nothing is saved at exit.

#include <QString>

#include <map>
#include <memory>

class QSettings;

namespace pv {

// The keys the program uses.
namespace key {
inline constexpr const char* Slider1 = "Slider1";  // JPEG quality
inline constexpr const char* Slider2 = "Slider2";  // black filter
inline constexpr const char* Slider3 = "Slider3";  // gradient filter
inline constexpr const char* Slider4 = "Slider4";  // gray filter
inline constexpr const char* Option1 = "Option1";  // results into one folder
inline constexpr const char* Option2 = "Option2";  // results beside each original
inline constexpr const char* OutputFolder = "Output Folder";
inline constexpr const char* LastFolderDot = "LastFolderDot";  // output-folder picker
inline constexpr const char* LastFolder = "LastFolder";        // add-folder picker
inline constexpr const char* Extension = "Extension";
inline constexpr const char* Snapshot = "Snapshot";        // enciphered list of sample files
inline constexpr const char* SnapshotKey = "SnapshotKey";  // its key; read, never written
inline constexpr const char* Auto = "Auto";            // filter values chosen per photo
inline constexpr const char* PageSize = "PageSize";    // the page's long edge, 0: the photo's
inline constexpr const char* Despeckle = "Despeckle";  // remove specks
inline constexpr const char* Style = "Style";          // Filter or Outlines
inline constexpr const char* Detail = "Detail";        // Outlines: fewer (1) to more (5) regions
inline constexpr const char* LineWidth = "LineWidth";  // Outlines: Thin, Medium or Bold
inline constexpr const char* Book = "Book";            // also make a printable book
inline constexpr const char* Paper = "Paper";          // the book's paper: A4 or Letter
inline constexpr const char* OneSided = "OneSided";    // the book's pages on one side only
inline constexpr const char* Cover = "Cover";          // the book opens with a cover
inline constexpr const char* Title = "Title";          // the cover's title, as typed
inline constexpr const char* Svg = "Svg";              // Outline pages also written as SVG
}  // namespace key

class SettingsStore {
public:
    SettingsStore();
    // The store kept in that file instead of the user's (for reading a file made elsewhere).
    explicit SettingsStore(const QString& fileName);
    ~SettingsStore();

    // The stored string, or def when the key does not exist (an existing empty value stays
    // empty).
    QString GetSetting(const QString& key, const QString& def = QString()) const;
    // A stored folder or file path; def when the stored text holds a NUL, which the system
    // calls would read as a shorter, different path.
    QString GetPathSetting(const QString& key, const QString& def = QString()) const;
    // Stores the value and writes it out at once.
    void SaveSetting(const QString& key, const QString& value);

    // Conversions of stored text; they throw EngineError(13, "Type mismatch") for text that
    // does not convert.
    static int toInteger(const QString& text);
    static bool toBoolean(const QString& text);
    // Throws EngineError(52, "Bad file name...") for a path holding a NUL.
    static void requirePath(const QString& text);
    static QString fromBoolean(bool value) { return value ? QStringLiteral("True") : QStringLiteral("False"); }

    // Where the store lives (for messages and tests).
    QString fileName() const;

    // Why the settings file cannot be used, for the user; empty when it can. A settings file or
    // lock file that is there but is no regular file (a FIFO would keep the open() waiting
    // forever, a device may act when opened) is never opened: the store then starts empty and
    // keeps what is saved for this session only.
    const QString& problem() const { return problem_; }

private:
    void checkFiles(const QString& fileName, const QStringList& alsoRead);

    std::unique_ptr<QSettings> settings_;  // null when the file cannot be used
    std::map<QString, QString> session_;   // the values saved meanwhile
    QString fileName_;
    QString problem_;
};

}  // namespace pv
