/*
 * Turns a request target into a ParsedRequest. ParseRequestTarget strips any absolute-form scheme
 * and host, splits path from query and routes the path. ReadQuery then decodes each "&"-separated
 * pair and appends the values of known keys, noting the first fault.
 */
#include "service/core/parsed_request.h"

#include <utility>

#include "service/core/percent_decoding.h"

namespace {

// The keys read, and where their values go. A new query parameter is one field
// of ParsedRequest and one row here.
struct ReadKey {
    std::string_view key;
    // A member pointer, so one loop fills whichever vector the key names.
    std::vector<QueryValue> ParsedRequest::*values;
};

constexpr ReadKey kReadKeys[] = {
    {"id", &ParsedRequest::id},
    {"name", &ParsedRequest::name},
    {"scale", &ParsedRequest::scale},
    {"card", &ParsedRequest::card},
};

void Fault(ParsedRequest& request, QueryFault::Kind kind, std::string_view key = {})
{
    // The flag is set for every malformed escape, but `fault` keeps only the first fault seen, so
    // a later repeated key does not replace it.
    if (kind == QueryFault::Kind::MalformedEscape) request.malformedEscape = true;
    if (!request.fault) request.fault = QueryFault{kind, std::string(key)};
}

void ReadQuery(std::string_view query, ParsedRequest& request)
{
    while (!query.empty()) {
        const std::size_t end = query.find('&');
        const std::string_view pair = query.substr(0, end);
        query = end == std::string_view::npos ? std::string_view{} : query.substr(end + 1);
        // Empty pairs, as in "a=1&&b=2" or a trailing "&", are skipped without a fault.
        if (pair.empty()) continue;

        const std::size_t equals = pair.find('=');
        const std::string_view sent = equals == std::string_view::npos ? std::string_view{} : pair.substr(equals + 1);
        const std::optional<std::string> key = PercentDecode(pair.substr(0, equals));
        std::optional<std::string> value = PercentDecode(sent);
        // A value that fails to decode is still kept, with no decoded text. A key that fails
        // cannot be matched, so its pair is dropped.
        if (!key || !value) Fault(request, QueryFault::Kind::MalformedEscape);
        if (!key) continue;

        for (const ReadKey& read : kReadKeys) {
            if (*key != read.key) continue;
            std::vector<QueryValue>& values = request.*read.values;
            // The value is still appended, so the vector keeps every value in the order sent.
            if (!values.empty()) Fault(request, QueryFault::Kind::RepeatedKey, read.key);
            values.push_back(QueryValue{std::string(sent), std::move(value)});
        }
    }
}

}  // namespace

ParsedRequest ParseRequestTarget(std::string_view target)
{
    for (std::string_view scheme : {"http://", "https://"}) {
        if (target.substr(0, scheme.size()) == scheme) {
            const std::size_t slash = target.find('/', scheme.size());
            target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
            break;
        }
    }
    ParsedRequest request;
    const std::size_t question = target.find('?');
    request.path = std::string(target.substr(0, question));
    request.route = RouteOf(request.path);
    // A bare "?" gives a query that is present but empty.
    if (question != std::string_view::npos) {
        request.query = std::string(target.substr(question + 1));
        ReadQuery(*request.query, request);
    }
    return request;
}
