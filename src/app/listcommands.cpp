// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/listcommands.h"

#include "app/filelistview.h"
#include "app/form1.h"
#include "engine/formats/loader/pictureloader.h"
#include "engine/files/outputnaming.h"
#include "filelist/folderwalk.h"
#include "filelist/samplelist.h"
#include "platform/errorreport.h"
#include "platform/pathhelpers.h"
#include "platform/names.h"

#include <QCoreApplication>

namespace pv {
namespace {

// Prefix of every location reported here: each command appends its handler's name, e.g.
// "PushButton1_Click ", before handing it to ReportingProcedure or ErrorReport.
const QString kLocation = QStringLiteral("in Hatchmere2021/08/31.Form1.");

// Thrown from a walk's pause when the window has closed, to end the walk at once.
struct WalkAbandoned {};

// The system calls would stop at a NUL and name another file: such a path never enters the
// list. Each one is reported and taken out of paths.
void refuseNulPaths(QStringList& paths, UserPrompts& prompts, const QString& location, int line) {
    // Walks from the end, so removeAt(i) shifts only entries already checked. The shown form is
    // taken before the path is removed.
    for (qsizetype i = paths.size() - 1; i >= 0; --i) {
        if (!holdsNul(paths[i])) continue;
        const QString shown = withNulShown(paths[i]);
        paths.removeAt(i);
        ErrorReport(prompts,
                    QStringLiteral("Bad file name: \"%1\" holds a NUL character and was not added")
                        .arg(shown),
                    location, line);
    }
}

}  // namespace

// Builds the patterns list by list, lower case then upper case. The six fixed types give *.bmp …
// *.wmf, *.BMP … *.WMF; the loader's other suffixes follow the same way, minus any already among
// the six.
QString ListCommands::pictureFilter() {
    const QStringList types = {QStringLiteral("bmp"), QStringLiteral("jpg"), QStringLiteral("gif"),
                               QStringLiteral("png"), QStringLiteral("ico"), QStringLiteral("wmf")};
    // Then every other format the loader reads here (HEIC from phones among them).
    const QStringList more = [&] {
        QStringList others;
        for (const QString& t : readableSuffixes())
            if (!types.contains(t)) others << t;
        return others;
    }();
    QStringList patterns;
    for (const QStringList* list : {&types, &more}) {
        for (const QString& t : *list) patterns << QStringLiteral("*.") + t;
        for (const QString& t : *list) patterns << QStringLiteral("*.") + t.toUpper();
    }
    // Two filters joined by ";;", the separator Qt's file dialogs use between filters.
    return QStringLiteral("All Pictures (%1);;All Files (*)").arg(patterns.join(QLatin1Char(' ')));
}

void ListCommands::appendAll(const QStringList& paths) { form_.fileList().appendRows(paths); }

void ListCommands::addFilesByDialog() {
    ReportingProcedure proc(form_.prompts(), kLocation + QStringLiteral("PushButton1_Click "));
    QStringList picked;
    proc.step(112, [&] {
        picked = form_.prompts().openFiles(
            QStringLiteral("Add File(s) - Hold Ctrl or Shift to select multiple files"),
            pictureFilter());
    });
    // If the dialog step fails, picked stays empty, so nothing is added. A selection made only of
    // NUL paths also ends at the check after the refusal.
    if (picked.isEmpty()) return;  // cancelled
    refuseNulPaths(picked, form_.prompts(), proc.location(), 112);
    if (picked.isEmpty()) return;
    if (picked.size() > kMaxDialogSelection) {
        form_.prompts().message(QStringLiteral("You've selected too many files to add.\r\r"
                                               "Please try adding via the \"Add All\" button."),
                                form_.applicationTitle(), UserPrompts::Icon::None);
        return;
    }
    // A single pick is appended as the dialog gave it. Several picks each pass through
    // CollapseBackslashes and get their own step, so a failing file is reported and the rest are
    // still added.
    if (picked.size() == 1) {
        proc.step(122, [&] { form_.fileList().AppendToFileList(picked.front()); });
        return;
    }
    for (const QString& path : picked)
        proc.step(140, [&] { form_.fileList().AppendToFileList(CollapseBackslashes(path)); });
}

// Asks for an extension, offering the last stored one ("*" at first), then for a folder starting
// from the last one, storing each; an empty answer to either ends the command. "jpg" becomes the
// pattern "*.jpg" and "*" becomes "*.*".
void ListCommands::addFolder() {
    Form1& f = form_;
    ReportingProcedure proc(f.prompts(), kLocation + QStringLiteral("PushButton3_Click "));
    QString extension;
    proc.step(100, [&] {
        extension = f.prompts().inputText(
            QStringLiteral("Enter file extension to load:\r\r"
                           "(* for all files, txt for all txt files, doc for all doc files, etc.)"),
            f.applicationTitle(),
            f.settings().GetSetting(QLatin1String(key::Extension), QStringLiteral("*")));
        if (!extension.isEmpty()) f.settings().SaveSetting(QLatin1String(key::Extension), extension);
    });
    if (extension.isEmpty()) return;

    QString folder;
    proc.step(104, [&] {
        folder = f.prompts().pickFolder(
            QStringLiteral("Please select folder:"),
            f.settings().GetPathSetting(QLatin1String(key::LastFolder)));
    });
    if (folder.isEmpty()) return;
    proc.step(333, [&] { f.settings().SaveSetting(QLatin1String(key::LastFolder), folder); });

    f.beginBusy();
    const WalkContext ctx = walkContext();
    QStringList found;
    // A file the walk cannot handle is reported under 122 and the walk goes on. Any other failure
    // is reported under 116 and leaves found empty, since found is assigned only when the walk
    // returns.
    try {
        found = collectFolderFiles(folder, QStringLiteral("*.") + extension, ctx,
                                   [&](const QString&, const QString& description) {
                                       ErrorReport(f.prompts(), description, proc.location(), 122);
                                   });
    } catch (const WalkAbandoned&) {
        return;  // the window is gone
    } catch (...) {
        ErrorReport(f.prompts(), describeException(std::current_exception()), proc.location(), 116);
    }
    appendAll(found);
    f.endBusy();
}

// Nothing is taken once the window is closing. Folders are walked for every file ("*.*") and plain
// files appended as dropped; a failure escaping a walk skips the remaining dropped paths. All
// reports go under 100.
void ListCommands::dropPaths(const QStringList& dropped) {
    if (closing_) return;
    const QString location = kLocation + QStringLiteral("ListView1_OLEDragDrop ");
    QStringList paths = dropped;
    refuseNulPaths(paths, form_.prompts(), location, 100);
    // A folder's walk reports its own failures, as the folder command's walk does.
    const WalkContext ctx = walkContext();
    try {
        for (const QString& path : paths) {
            if (IsDirectory(path)) {
                // Each dropped folder is walked on its own, so no folder is listed twice.
                appendAll(collectFolderFiles(path, QStringLiteral("*.*"), ctx,
                                             [&](const QString&, const QString& description) {
                                                 ErrorReport(form_.prompts(), description,
                                                             location, 100);
                                             }));
            } else {
                form_.fileList().AppendToFileList(path);
            }
        }
    } catch (const WalkAbandoned&) {
    } catch (...) {
        ErrorReport(form_.prompts(), describeException(std::current_exception()), location, 100);
    }
}

// The yield runs pending events, keeping the window responsive during a long walk and letting a
// close call shutdown(). The next yield then throws WalkAbandoned, which addFolder and dropPaths
// catch.
WalkContext ListCommands::walkContext() {
    WalkContext ctx;
    ctx.prompts = &form_.prompts();
    ctx.yield = [this] {
        QCoreApplication::processEvents();
        if (closing_) throw WalkAbandoned{};
    };
    ctx.skipFile = [](const QString& path, const QString&) { return isEarlierSvgPageOrBook(path); };
    return ctx;
}

// The cipher key for the stored sample list: the stored key when non-empty, else
// kDefaultSampleListKey, so storing and loading agree.
QString ListCommands::sampleListKey() const {
    const QString k = form_.settings().GetSetting(QLatin1String(key::SnapshotKey),
                                                  QLatin1String(kDefaultSampleListKey));
    return k.isEmpty() ? QLatin1String(kDefaultSampleListKey) : k;
}

// An existing list is left untouched. Otherwise the list built from the program folder is
// enciphered with sampleListKey() and saved.
void ListCommands::storeSampleListIfEmpty() {
    if (!form_.settings().GetSetting(QLatin1String(key::Snapshot), QString()).isEmpty()) return;
    const QString plain = sampleListPlainText(form_.programFolder());
    form_.settings().SaveSetting(QLatin1String(key::Snapshot),
                                 encipherForStore(plain, sampleListKey()));
}

// Deciphers the stored list with the same key and appends each existing path not yet listed, so a
// second press adds nothing twice. The whole body, including the Samples-folder question, is one
// step, so a failure skips everything after it.
void ListCommands::loadSampleFiles() {
    Form1& f = form_;
    ReportingProcedure proc(f.prompts(), kLocation + QStringLiteral("PushButton5_Click "));
    proc.step(100, [&] {
        const QString stored = f.settings().GetSetting(QLatin1String(key::Snapshot), QString());
        const QStringList paths = sampleListPaths(decipherFromStore(stored, sampleListKey()));
        for (const QString& p : paths) {
            if (FileExists(p) && !IsInFileList(f.fileList(), p)) f.fileList().AppendToFileList(p);
        }
        const bool open = f.prompts().question(
            QStringLiteral("Would you like this software to open the folder where these sample "
                           "files are stored (so that you can view them before working with them)?"),
            f.applicationTitle());
        if (open) f.prompts().openFolder(f.programFolder() + QStringLiteral("/Samples/"));
    });
}

}  // namespace pv
