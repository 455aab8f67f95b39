// Prototypes from compiler drafts and back, and the compiler's view of the
// constant table.
#include "vm/ConstScope.h"
#include "vm/QuickOps.h"

#include <algorithm>
#include <new>

using namespace vm;

namespace {

// Converts one draft constant into a live value. Strings are interned through the VM, and userdata
// gets a fresh block whose payload receives a copy of the draft bytes. Object kinds go to the
// resolver with their handle and become null when there is no resolver, as do kinds outside the
// switch.
Value fromDraftValue(SQVM* v, const DraftValue& d, SQFunctionProto::ObjectResolver resolve,
                     void* ctx) {
  switch (d.kind) {
    case DraftValue::Kind::Null: return Value();
    case DraftValue::Kind::Integer: return Value::integer(d.integer);
    case DraftValue::Kind::Float: return Value::real(d.real);
    case DraftValue::Kind::String: return v->string(d.bytes.data(), d.bytes.size());
    case DraftValue::Kind::Userdata: {
      SQUserData* u = SQUserData::create(v->shared, (SQInteger)d.bytes.size());
      if (!d.bytes.empty()) std::memcpy(u->payload(), d.bytes.data(), d.bytes.size());
      return Value(u);
    }
    case DraftValue::Kind::Object: return resolve ? resolve(ctx, d.object) : Value();
  }
  return Value();
}

// The inverse, for stream output. Numbers, strings and userdata keep their contents. Any other
// type becomes Kind::Object carrying only its type name, with no handle that a resolver could map
// back.
DraftValue toDraftValue(const Value& v) {
  switch (v.type()) {
    case OT_NULL: return DraftValue::null();
    case OT_INTEGER: return DraftValue::ofInteger(v.i());
    case OT_FLOAT: return DraftValue::ofFloat(v.f());
    case OT_STRING: {
      String* s = v.as<String>();
      return DraftValue::ofString(std::string(s->text(), s->length));
    }
    case OT_USERDATA: {
      SQUserData* u = v.as<SQUserData>();
      return DraftValue::ofUserdata(
          std::string(static_cast<const char*>(u->payload()), (size_t)u->size));
    }
    default: {
      DraftValue d;
      d.kind = DraftValue::Kind::Object;
      d.bytes = typeName(v.type());
      return d;
    }
  }
}

}  // namespace

// Builds the prototype and recurses depth first into nested prototypes. Every name and literal
// passes through fromDraftValue with the same resolver and context.
SQFunctionProto* SQFunctionProto::fromDraft(SQVM* v, const FunctionDraft& d,
                                            ObjectResolver resolve, void* ctx) {
  void* mem = ::operator new(sizeof(SQFunctionProto));
  SQFunctionProto* p = new (mem) SQFunctionProto();
  Value hold(p);  // released on the way out if anything below throws
  p->sourceName = fromDraftValue(v, d.sourceName, resolve, ctx);
  p->name = fromDraftValue(v, d.name, resolve, ctx);
  p->literals.reserve(d.literals.size());
  for (const DraftValue& l : d.literals) p->literals.push_back(fromDraftValue(v, l, resolve, ctx));
  for (const DraftValue& l : d.parameters) p->parameters.push_back(fromDraftValue(v, l, resolve, ctx));
  for (const DraftOuter& o : d.outers)
    p->outers.push_back({o.kind, fromDraftValue(v, o.source, resolve, ctx),
                         fromDraftValue(v, o.name, resolve, ctx)});
  for (const DraftLocal& l : d.locals)
    p->locals.push_back({fromDraftValue(v, l.name, resolve, ctx), l.position, l.firstInstruction,
                         l.lastInstruction});
  p->lines = d.lines;
  p->defaultParameters = d.defaultParameters;
  p->code = d.instructions;
  // a function always ends in a return; guard against drafts that do not
  if (p->code.empty() || p->code.back().op != _OP_RETURN) {
    Instruction ret;
    ret.op = _OP_RETURN;
    ret.arg0 = 0xFF;
    p->code.push_back(ret);
  }
  // Runs after the trailing return is appended, so that instruction goes through the same
  // rewriting as the rest. toDraft maps the opcodes back with plainOpcode.
  quicken(p->code);
  // Each nested prototype comes back with no references; wrapping it in a Value gives the parent
  // the reference that keeps it alive.
  for (const auto& f : d.functions) p->functions.push_back(Value(fromDraft(v, *f, resolve, ctx)));
  p->stackSize = d.stackSize;
  p->varParams = d.varParams;
  p->generator = d.generator;
  p->paramCount = (int32_t)p->parameters.size();
  p->plainCallArgs = p->generator ? -1 : p->paramCount;
  // operands are bytes: a frame reaches at most 256 slots even if the stack
  // size were understated
  p->stackNeed = std::max(p->stackSize, 256) + 1;
  // Reference trace: hold made the count 1, this makes it 2, clear drops it to 1 without reaching
  // zero, and the decrement leaves 0. The caller thus receives a prototype that the first Value
  // wrapping it will own, as the nested-prototype loop above does.
  p->refs++;
  hold.clear();  // back to zero references without destroying
  p->refs--;
  return p;
}

// Produces an independent draft tree, converting nested prototypes recursively into owned drafts.
std::unique_ptr<FunctionDraft> SQFunctionProto::toDraft() const {
  auto d = std::make_unique<FunctionDraft>();
  d->sourceName = toDraftValue(sourceName);
  d->name = toDraftValue(name);
  for (const Value& l : literals) d->literals.push_back(toDraftValue(l));
  for (const Value& l : parameters) d->parameters.push_back(toDraftValue(l));
  for (const OuterInfo& o : outers)
    d->outers.push_back({o.kind, toDraftValue(o.source), toDraftValue(o.name)});
  for (const LocalInfo& l : locals)
    d->locals.push_back({toDraftValue(l.name), l.position, l.firstInstruction, l.lastInstruction});
  d->lines = lines;
  d->defaultParameters = defaultParameters;
  d->instructions = code;
  // Quickened opcodes go back to their plain forms, so the draft holds only opcodes that fromDraft
  // can quicken again.
  for (Instruction& i : d->instructions) i.op = plainOpcode(i.op);
  for (const Value& f : functions) d->functions.push_back(f.as<SQFunctionProto>()->toDraft());
  d->stackSize = stackSize;
  d->varParams = varParams;
  d->generator = generator;
  return d;
}

namespace vm {

// Unlike toDraftValue, a non-scalar constant keeps a way back. The value is stored in objects_,
// and its handle is the list size after the push, so handles start at 1: the first table referred
// to gets handle 1 and lives at objects_[0]. Every branch returns true.
bool ConstTableScope::toDraft(const Value& v, DraftValue& out) {
  switch (v.type()) {
    case OT_INTEGER: out = DraftValue::ofInteger(v.i()); return true;
    case OT_FLOAT: out = DraftValue::ofFloat(v.f()); return true;
    case OT_STRING: {
      String* s = v.as<String>();
      out = DraftValue::ofString(std::string(s->text(), s->length));
      return true;
    }
    default:
      objects_.push_back(v);
      out = DraftValue();
      out.kind = DraftValue::Kind::Object;
      out.object = objects_.size();
      out.bytes = typeName(v.type());
      return true;
  }
}

// Handle 0 and handles past the end of the list answer null, so an Object literal carrying no
// valid handle resolves to nothing.
Value ConstTableScope::resolve(void* scope, uint64_t handle) {
  auto* self = static_cast<ConstTableScope*>(scope);
  if (handle == 0 || handle > self->objects_.size()) return Value();
  return self->objects_[handle - 1];
}

// The constant table may be absent or hold a non-table value; then every lookup misses and every
// definition is dropped.
static Table* constTable(SQVM* v) {
  const Value& t = v->shared->constTable;
  return t.type() == OT_TABLE ? t.as<Table>() : nullptr;
}

// A constant that holds a table is reported as Found::Table without conversion, so the compiler
// can go on to look up its members through findMember.
ConstantScope::Found ConstTableScope::find(const std::string& name, DraftValue& value) {
  Table* t = constTable(vm_);
  Value found;
  if (!t || !t->get(vm_->string(name), found)) return Found::None;
  if (found.type() == OT_TABLE) return Found::Table;
  toDraft(found, value);
  return Found::Value;
}

bool ConstTableScope::findMember(const std::string& table, const std::string& member,
                                 DraftValue& value) {
  Table* t = constTable(vm_);
  Value e, m;
  if (!t || !t->get(vm_->string(table), e) || e.type() != OT_TABLE) return false;
  if (!e.as<Table>()->get(vm_->string(member), m)) return false;
  return toDraft(m, value);
}

void ConstTableScope::defineValue(const std::string& name, const DraftValue& value) {
  Table* t = constTable(vm_);
  // Object kinds in the draft resolve through this scope's own handle list, so a constant can be
  // defined from a value that an earlier find handed out.
  if (t) t->put(vm_->string(name), fromDraftValue(vm_, value, &resolve, this));
}

void ConstTableScope::defineTable(const std::string& name,
                                  const std::vector<std::pair<std::string, DraftValue>>& members) {
  Table* t = constTable(vm_);
  if (!t) return;
  // The member table is held by e while it is filled, then stored under name, replacing any
  // existing constant of that name.
  Value e(Table::create(vm_->shared, 0));
  for (const auto& m : members)
    e.as<Table>()->put(vm_->string(m.first), fromDraftValue(vm_, m.second, &resolve, this));
  t->put(vm_->string(name), e);
}

bool compileToClosure(SQVM* v, SQLEXREADFUNC read, SQUserPointer user, const char* sourceName,
                      Value& out, CompileError& error) {
  // The scope must outlive fromDraft, because the resolver reads its objects_ list while literals
  // are converted. Those values are copied into the prototype before the scope goes away.
  ConstTableScope scope(v);
  std::unique_ptr<FunctionDraft> d =
      compileScript(read, user, sourceName, v->shared->debugInfo, scope, error);
  if (!d) return false;
  SQFunctionProto* p = SQFunctionProto::fromDraft(v, *d, &ConstTableScope::resolve, &scope);
  out = Value(SQClosure::create(v->shared, p));
  return true;
}

}  // namespace vm
