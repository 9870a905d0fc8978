// The GLib and GTK warnings and criticals a window test caused: a log writer, installed once per
// process, keeps them while collecting is on; every message still goes on to the default writer.
//
//   GlibWarningsInstall(); GlibWarnings().Start(); ...; EXPECT_TRUE(GlibWarnings().Stop().empty());
#pragma once

#include <glib.h>

#include <string>
#include <vector>

struct GlibWarningCollector {
    bool on = false;
    std::vector<std::string> messages;  // "domain: message"

    void Start() {
        messages.clear();
        on = true;
    }
    // Stops collecting; the messages collected.
    const std::vector<std::string>& Stop() {
        on = false;
        return messages;
    }
};

inline GlibWarningCollector& GlibWarnings() {
    static GlibWarningCollector c;
    return c;
}

inline GLogWriterOutput GlibWarningWriter(GLogLevelFlags level, const GLogField* fields,
                                          gsize count, gpointer data) {
    GlibWarningCollector& c = GlibWarnings();
    if (c.on && (level & (G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL))) {
        std::string domain, message;
        for (gsize i = 0; i < count; ++i) {
            const std::string key = fields[i].key;
            if (fields[i].length >= 0) continue;  // only text fields
            if (key == "GLIB_DOMAIN") domain = static_cast<const char*>(fields[i].value);
            if (key == "MESSAGE") message = static_cast<const char*>(fields[i].value);
        }
        c.messages.push_back(domain + ": " + message);
    }
    return g_log_writer_default(level, fields, count, data);
}

// Installs the writer; GLib takes one writer per process, so later calls do nothing.
inline void GlibWarningsInstall() {
    static const bool installed = [] {
        g_log_set_writer_func(GlibWarningWriter, nullptr, nullptr);
        return true;
    }();
    (void)installed;
}
