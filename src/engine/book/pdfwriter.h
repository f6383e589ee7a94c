// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A small PDF writer: numbered objects and streams written as they come, the cross-reference
// table and trailer at the end. The file is written whole or not at all (see AtomicFile).

#include "engine/files/atomicfile.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace pv {

// Numbers as PDF writes them: plain decimals, no exponent, no locale.
QByteArray pdfNumber(double v);

// A FlateDecode stream's data: `data` compressed whole at zlib's `level`. Throws std::bad_alloc.
QByteArray flateOf(const QByteArray& data, int level);

class PdfWriter {
public:
    // Opens the target and writes the header; false, with the reason in error(), on failure.
    bool open(const QString& path, const WriteOptions& options);

    // A number for an object to be written later, counted from 1.
    int newObject();
    bool object(int number, const QByteArray& body);
    // An object with a stream: the dictionary's other entries, then the data, written as is.
    bool object(int number, const QByteArray& entries, const QByteArray& data);

    // Writes the cross-reference table and the trailer naming the catalog and the info objects.
    bool finish(int catalog, int info);
    // Puts the file in place with the given access; the target is untouched on failure.
    bool commit(mode_t mode, const std::optional<WriteOptions::Owner>& owner);
    // Leaves no trace of the file.
    void discard() { file_.discard(); }

    // The first failure, for the user; empty while all is well.
    const QString& error() const { return error_; }
    // Keeps the first failure; answers false.
    bool fail(const QString& why);

private:
    bool put(const char* data, qint64 size);
    bool put(const QByteArray& bytes) { return put(bytes.constData(), bytes.size()); }

    AtomicFile file_;
    std::vector<qint64> offsets_{0};  // by object number; 0 is the free head
    qint64 written_ = 0;
    QString error_;
};

}  // namespace pv
