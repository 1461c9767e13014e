// Co-process loop and the run-loop turn before each command.
#include "frontend/coprocess.h"

#include <glib.h>
#include <malloc.h>

#include "frontend/json.h"
#include "frontend/lines.h"

namespace helper {

void turnRunLoop() {
    GMainContext* context = g_main_context_default();
    // Run the default context until a 10 ms timer fires, dispatching whatever
    // becomes ready meanwhile, like a run loop run in its default mode.
    bool expired = false;
    GSource* timer = g_timeout_source_new(10);
    g_source_set_callback(
        timer,
        [](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &expired, nullptr);
    g_source_attach(timer, context);
    while (!expired) g_main_context_iteration(context, TRUE);
    g_source_destroy(timer);
    g_source_unref(timer);
}

std::string replyLine(const std::string& reply) {
    Json object = Json::object();
    object["out"] = reply;
    return json(object);
}

bool coprocessLoop(std::FILE* in, std::FILE* out, const Handlers& handlers) {
    std::setvbuf(out, nullptr, _IOLBF, 0);
    while (auto line = readLine(in)) {
        turnRunLoop();
        std::string reply = run(parseRequest(*line), handlers);
        std::string text = replyLine(reply);
        text.push_back('\n');
        if (std::fputs(text.c_str(), out) == EOF || std::fflush(out) == EOF) return false;
        // A co-process lives for days: hand the memory that big commands
        // freed (encoder pools, decoded pictures, recognition buffers) back
        // to the system, after the reply is out so no reply waits for it.
        malloc_trim(0);
    }
    return true;
}

}  // namespace helper
