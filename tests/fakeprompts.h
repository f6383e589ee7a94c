// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A recording stand-in for the program's prompts: tests queue the answers and read what was
// shown.

#include "platform/userprompts.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <vector>

namespace pvtest {

class FakePrompts : public pv::UserPrompts {
public:
    struct Shown {
        QString kind;  // "message", "question", "input", "openFiles", "pickFolder", "openFolder"
        QString text;  // message / question / prompt text, or the folder opened
        QString title;
        Icon icon = Icon::None;
        QString defaultText;  // input box default, folder picker start
    };

    // Answers, taken in order; when a queue is empty the prompt is cancelled (No, empty).
    std::deque<bool> questionAnswers;
    std::deque<QString> inputAnswers;
    std::deque<QStringList> fileAnswers;
    std::deque<QString> folderAnswers;
    // Runs while a message is "open" (for example to act on the window meanwhile).
    std::function<void(const Shown&)> onMessage;

    std::vector<Shown> shown;

    void message(const QString& text, const QString& title, Icon icon) override {
        shown.push_back({QStringLiteral("message"), text, title, icon, {}});
        if (onMessage) onMessage(shown.back());
    }
    bool question(const QString& text, const QString& title) override {
        shown.push_back({QStringLiteral("question"), text, title, Icon::None, {}});
        return take(questionAnswers, false);
    }
    QString inputText(const QString& prompt, const QString& title,
                      const QString& defaultText) override {
        shown.push_back({QStringLiteral("input"), prompt, title, Icon::None, defaultText});
        return take(inputAnswers, QString());
    }
    QStringList openFiles(const QString& title, const QString& filter) override {
        shown.push_back({QStringLiteral("openFiles"), filter, title, Icon::None, {}});
        return take(fileAnswers, QStringList());
    }
    QString pickFolder(const QString& title, const QString& initialFolder) override {
        shown.push_back({QStringLiteral("pickFolder"), {}, title, Icon::None, initialFolder});
        return take(folderAnswers, QString());
    }
    void openFolder(const QString& path) override {
        shown.push_back({QStringLiteral("openFolder"), path, {}, Icon::None, {}});
    }

    // The texts of the message boxes shown so far.
    QStringList messages() const {
        QStringList out;
        for (const Shown& s : shown)
            if (s.kind == QLatin1String("message")) out << s.text;
        return out;
    }

private:
    template <typename T>
    static T take(std::deque<T>& queue, T fallback) {
        if (queue.empty()) return fallback;
        T v = std::move(queue.front());
        queue.pop_front();
        return v;
    }
};

}  // namespace pvtest
