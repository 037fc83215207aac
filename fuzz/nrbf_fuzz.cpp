// libFuzzer target for the record-stream reader: any input is either read into a graph that can be
// walked in full, or rejected with a reason. Crashes, leaks, overreads and undefined behaviour are bugs.
#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "io/nrbf.h"

namespace {

using namespace ms::nrbf;

// Touches every value reachable from the root once (shared nodes are visited once, so a graph built to
// have exponentially many paths stays cheap).
std::size_t walk(const Value& root) {
    std::size_t touched = 0;
    std::unordered_set<const void*> seen;
    std::vector<const Value*> todo{&root};
    while (!todo.empty()) {
        const Value* v = todo.back();
        todo.pop_back();
        ++touched;
        (void)v->asBool();
        (void)v->asInt32();
        (void)v->asDouble();
        if (const std::string* s = v->asString()) touched += s->size();
        if (const std::string* d = v->decimalText()) touched += d->size();
        if (const Object* o = v->asObject()) {
            if (!seen.insert(o).second) continue;
            touched += o->className().size() + o->libraryName().size();
            for (std::size_t i = 0; i < o->memberCount(); ++i) {
                touched += o->memberName(i).size();
                (void)o->member(o->memberName(i)).asInt32();
                todo.push_back(&o->memberValue(i));
            }
        }
        if (const Array* a = v->asArray()) {
            if (!seen.insert(a).second) continue;
            (void)a->int32s();
            for (const Value& e : a->elements()) todo.push_back(&e);
        }
    }
    return touched;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto result = read(std::span(data, size));
    if (!result) {
        if (result.error.empty()) __builtin_trap();  // every rejection carries its reason
        return 0;
    }
    volatile std::size_t sink = walk(result->rootValue());
    (void)sink;
    return 0;
}
