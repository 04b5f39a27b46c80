/*
 * Keeps one process-wide libcurl easy handle, opened lazily by Open and freed by the destructor.
 */
#include "net/http_agent.h"

HttpAgent& HttpAgent::Instance()
{
    static HttpAgent agent;
    return agent;
}

CURL* HttpAgent::Open()
{
    if (handle_ != nullptr) return handle_;
    // A forced failure is cleared before returning, so the next call opens normally.
    if (failNextOpening_) {
        failNextOpening_ = false;
        return nullptr;
    }
    if (!globalInitDone_) {
        // If global init fails, nothing is marked done, so a later Open retries it.
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return nullptr;
        globalInitDone_ = true;
    }
    handle_ = curl_easy_init();
    if (handle_ != nullptr) ++openCount_;
    return handle_;
}

void HttpAgent::CloseForTesting()
{
    if (handle_ != nullptr) curl_easy_cleanup(handle_);
    handle_ = nullptr;
    openCount_ = 0;
}

HttpAgent::~HttpAgent()
{
    if (handle_ != nullptr) curl_easy_cleanup(handle_);
    // Global cleanup runs only after the handle is freed.
    if (globalInitDone_) curl_global_cleanup();
}
