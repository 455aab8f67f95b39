// The object protocol: get, set, new slot, delete, conversion to string,
// comparison, arithmetic, cloning and iteration, with delegation and
// metamethods.
#include "vm/SQVM.h"

#include <cmath>
#include <cstdio>

using namespace vm;

// ---- errors ---------------------------------------------------------------------

void SQVM::raise(const Value& error) {
  // The error value is kept in lastError, and control unwinds as ScriptError to the nearest public
  // entry (get, set, compareValues, iterate), which catches it and returns false.
  lastError = error;
  throw ScriptError{};
}

void SQVM::raisef(const char* fmt, ...) {
  // vsnprintf cuts messages longer than 511 bytes.
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  raise(string(buf));
}

// Reports an error without unwinding: lastError is set and SQ_ERROR is returned. The bool entries
// below turn this into false with a comma expression.
SQRESULT SQVM::errorf(const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  lastError = string(buf);
  return SQ_ERROR;
}

// Strings are taken by their length, not up to the first zero byte. The error messages then clip
// this text to 50 characters with %.50s.
std::string SQVM::operandText(const Value& v) const {
  char buf[64];
  switch (v.type()) {
    case OT_STRING: return std::string(v.as<String>()->text(), v.as<String>()->length);
    case OT_INTEGER: snprintf(buf, sizeof buf, "%d", v.i()); return buf;
    case OT_FLOAT: snprintf(buf, sizeof buf, "%.14g", (double)v.f()); return buf;
    default: return typeName(v.type());
  }
}

void SQVM::raiseIndexError(const Value& key) {
  raisef("the index '%.50s' does not exist", operandText(key).c_str());
}

// ---- metamethods ----------------------------------------------------------------

bool SQVM::metamethod(const Value& obj, Metamethod m, Value& fn) const {
  // Tables and userdata find metamethods only in the own slots of their immediate delegate, looked
  // up by the interned name. Instances read their class's metamethod array directly.
  Table* d = nullptr;
  switch (obj.type()) {
    case OT_TABLE: d = obj.as<Table>()->delegate; break;
    case OT_USERDATA: d = obj.as<SQUserData>()->delegate; break;
    case OT_INSTANCE:
      fn = obj.as<Instance>()->metamethod(m);
      return !fn.isNull();
    default: return false;
  }
  return d && d->get(shared->metamethodNames[m], fn);
}

// Arguments go onto the stack in order, self first, and call then runs fn with that count. The
// callee is copied so the function stays referenced even if the call overwrites the place fn came
// from.
bool SQVM::callMeta(const Value& fn, Value& out, std::initializer_list<Value> args) {
  for (const Value& a : args) push(a);
  Value callee = fn;
  return call(callee, (SQInteger)args.size(), out, false);
}

static bool hasDelegate(const Value& v) {
  switch (v.type()) {
    case OT_TABLE: return v.as<Table>()->delegate != nullptr;
    case OT_USERDATA: return v.as<SQUserData>()->delegate != nullptr;
    // Instances count as delegated because their metamethods live in the class.
    case OT_INSTANCE: return true;
    default: return false;
  }
}

// ---- get ----------------------------------------------------------------------------

static bool defaultGet(Runtime* s, SQObjectType t, const Value& key, Value& out) {
  const Value& d = s->defaultDelegate(t);
  return d.type() == OT_TABLE && d.as<Table>()->get(key, out);
}

bool SQVM::viaChainMetamethod(Table* t, Metamethod m, const Value& key, const Value* value,
                              Value& out) {
  const Value& name = shared->metamethodNames[m];
  Value fn;
  bool any = false;
  // A cheap scan first: if no level's delegate has the metamethod, nothing is allocated and the
  // caller gets false.
  for (Table* c = t; c->delegate && !any; c = c->delegate) any = c->delegate->get(name, fn);
  if (!any) return false;
  // Each level is held while metamethods run: one may cut the chain.
  std::vector<Value> levels;
  // Only levels that have a delegate are collected, since a metamethod is looked up in a level's
  // delegate. For t with delegate A and A with delegate B, levels holds t and A. The loop below
  // tries B's method with A as self before A's method with t as self.
  for (Table* c = t; c->delegate; c = c->delegate) levels.emplace_back(OT_TABLE, c);
  for (size_t i = levels.size(); i-- > 0;) {
    if (!metamethod(levels[i], m, fn)) continue;
    bool handled = value ? callMeta(fn, out, {levels[i], key, *value}) : callMeta(fn, out, {levels[i], key});
    if (handled) return true;
  }
  return false;
}

bool SQVM::getIn(const Value& self, const Value& key, Value& out, bool raw) {
  switch (self.type()) {
    case OT_TABLE: {
      // Own slots down the delegate chain, then the table default delegate,
      // then each level's `_get` from the deepest level up. Walked in a loop
      // so that a chain of any length cannot exhaust the C++ stack.
      Table* t = self.as<Table>();
      for (Table* c = t; c; c = c->delegate)
        if (c->get(key, out)) return true;
      if (raw) return false;
      if (defaultGet(shared, OT_TABLE, key, out)) return true;
      return viaChainMetamethod(t, MM_GET, key, nullptr, out);
    }
    case OT_ARRAY:
      // Any number indexes an array after toInt, and Array::get does the range check. Non-number
      // keys reach only the array default delegate.
      if (key.isNumber()) return self.as<Array>()->get(key.toInt(), out);
      return !raw && defaultGet(shared, OT_ARRAY, key, out);
    case OT_INSTANCE: {
      if (self.as<Instance>()->get(key, out)) return true;
      if (raw) return false;
      Value fn;
      if (metamethod(self, MM_GET, fn) && callMeta(fn, out, {self, key})) return true;
      // For instances, _get runs before the instance default delegate, whereas tables try their
      // default delegate first.
      return defaultGet(shared, OT_INSTANCE, key, out);
    }
    // Classes answer only their own members: raw has no effect here, and no default delegate is
    // tried.
    case OT_CLASS: return self.as<Class>()->getMember(key, out);
    case OT_USERDATA: {
      SQUserData* u = self.as<SQUserData>();
      // A userdata without a delegate has no members at all, not even those of the userdata
      // default delegate. The delegate table is searched with the full table rules, including its
      // own chain and _get, before the userdata's own _get runs.
      if (!u->delegate) return false;
      Value d(OT_TABLE, u->delegate);
      if (getIn(d, key, out, raw)) return true;
      if (raw) return false;
      Value fn;
      return metamethod(self, MM_GET, fn) && callMeta(fn, out, {self, key});
    }
    case OT_STRING:
      if (key.isNumber()) {
        String* s = self.as<String>();
        SQInteger i = key.toInt();
        if (i < 0 || (uint32_t)i >= s->length) return false;
        // Characters come back as signed bytes, so a byte of 0xE9 reads as -23.
        out = Value::integer((signed char)s->text()[i]);
        return true;
      }
      return !raw && defaultGet(shared, OT_STRING, key, out);
    case OT_INTEGER: case OT_FLOAT: case OT_BOOL:
    case OT_GENERATOR: case OT_CLOSURE: case OT_NATIVECLOSURE: case OT_THREAD: case OT_WEAKREF:
      return !raw && defaultGet(shared, self.type(), key, out);
    default: return false;
  }
}

bool SQVM::get(const Value& self, const Value& key, Value& out) {
  // The operands are copied into locals because a metamethod may overwrite the slots the caller's
  // references point into. out is written only on success.
  Value s = self, k = key, r;
  try {
    if (!getIn(s, k, r, false)) {
      // A plain miss sets the index error here, while a raised error keeps the message that raise
      // stored.
      errorf("the index '%.50s' does not exist", operandText(k).c_str());
      return false;
    }
  } catch (ScriptError&) {
    return false;
  }
  out = std::move(r);
  return true;
}

bool SQVM::rawGet(const Value& self, const Value& key, Value& out) {
  Value r;
  // With raw set, getIn skips metamethods and default delegates, and a miss leaves lastError
  // untouched.
  if (!getIn(self, key, r, true)) return false;
  out = std::move(r);
  return true;
}

// ---- set ------------------------------------------------------------------------------

bool SQVM::setIn(const Value& self, const Value& key, const Value& value) {
  switch (self.type()) {
    case OT_TABLE: {
      // The first level down the delegate chain that has the slot takes the
      // value; failing that, each level's `_set` from the deepest level up.
      Table* t = self.as<Table>();
      // update never adds a slot, so a key absent from every level falls through to _set and,
      // failing that, to the error that set writes.
      for (Table* c = t; c; c = c->delegate)
        if (c->update(key, value)) return true;
      Value ignored;
      return viaChainMetamethod(t, MM_SET, key, &value, ignored);
    }
    case OT_INSTANCE: {
      // Only existing fields take a value; methods and unknown keys go on to _set.
      if (self.as<Instance>()->setField(key, value)) return true;
      Value fn, ignored;
      return metamethod(self, MM_SET, fn) && callMeta(fn, ignored, {self, key, value});
    }
    case OT_ARRAY:
      if (!key.isNumber()) {
        errorf("indexing array with %s", typeName(key.type()));
        return false;
      }
      // Array::set reports an out-of-range index by returning false.
      return self.as<Array>()->set(key.toInt(), value);
    case OT_USERDATA: {
      Value fn, ignored;
      return metamethod(self, MM_SET, fn) && callMeta(fn, ignored, {self, key, value});
    }
    default:
      errorf("trying to set '%s'", typeName(self.type()));
      return false;
  }
}

bool SQVM::set(const Value& self, const Value& key, const Value& value) {
  Value s = self, k = key, v = value;
  try {
    if (setIn(s, k, v)) return true;
  } catch (ScriptError&) {
    return false;
  }
  // Only an array indexed by a non-number keeps the message setIn wrote; every other failure
  // leaves this index message in lastError.
  if (s.type() != OT_ARRAY || k.isNumber())
    errorf("the index '%.50s' does not exist", operandText(k).c_str());
  return false;
}

bool SQVM::rawSet(const Value& self, const Value& key, const Value& value) {
  switch (self.type()) {
    case OT_TABLE:
      // Unlike set, rawSet creates table slots, and a null key is its only refusal.
      if (key.isNull()) return errorf("null key"), false;
      self.as<Table>()->put(key, value);
      return true;
    case OT_ARRAY:
      if (!key.isNumber() || !self.as<Array>()->set(key.toInt(), value))
        return errorf("the index doesn't exist"), false;
      return true;
    case OT_INSTANCE:
      if (!self.as<Instance>()->setField(key, value)) return errorf("the index doesn't exist"), false;
      return true;
    case OT_CLASS:
      // Class members added this way are never static.
      if (!self.as<Class>()->addMember(shared, key, value, false))
        return errorf("trying to modify a class that has already been instantiated"), false;
      return true;
    default:
      errorf("rawset works only on array/table/class and instance");
      return false;
  }
}

bool SQVM::newSlot(const Value& self_, const Value& key_, const Value& value_, bool isStatic) {
  Value self = self_, key = key_, value = value_;
  // Null keys are refused before any metamethod runs, whatever the receiver's type.
  if (key.isNull()) return errorf("null cannot be used as index"), false;
  switch (self.type()) {
    case OT_TABLE: {
      Table* t = self.as<Table>();
      // _newslot is consulted only for a key the table lacks, and only when the table has a
      // delegate. If the method is absent or its call fails, the slot is created anyway.
      if (t->delegate && !t->find(key)) {
        Value fn, ignored;
        if (metamethod(self, MM_NEWSLOT, fn) && callMeta(fn, ignored, {self, key, value})) return true;
      }
      t->put(key, value);
      return true;
    }
    case OT_INSTANCE: {
      Value fn, ignored;
      if (metamethod(self, MM_NEWSLOT, fn) && callMeta(fn, ignored, {self, key, value})) return true;
      // Instances cannot grow new slots; only a _newslot metamethod can accept the operation.
      return errorf("class instances do not support the new slot operator"), false;
    }
    case OT_CLASS:
      if (!self.as<Class>()->addMember(shared, key, value, isStatic))
        return errorf("trying to modify a class that has already been instantiated"), false;
      return true;
    default:
      errorf("indexing %s with %s", typeName(self.type()), typeName(key.type()));
      return false;
  }
}

bool SQVM::deleteSlot(const Value& self_, const Value& key_, Value& out) {
  Value self = self_, key = key_;
  switch (self.type()) {
    case OT_TABLE: case OT_INSTANCE: case OT_USERDATA: {
      // _delslot gets the first chance at tables with a delegate, userdata with a delegate and
      // every instance, and its return value becomes the result.
      if (hasDelegate(self)) {
        Value fn, r;
        if (metamethod(self, MM_DELSLOT, fn) && callMeta(fn, r, {self, key})) {
          out = std::move(r);
          return true;
        }
      }
      // Without a successful _delslot, only tables can lose a slot.
      if (self.type() != OT_TABLE)
        return errorf("cannot delete a slot from %s", typeName(self.type())), false;
      Table* t = self.as<Table>();
      Table::Node* n = t->find(key);
      if (!n) return errorf("the index '%.50s' does not exist", operandText(key).c_str()), false;
      // The old value is copied before remove clears the node, so the result survives the removal.
      Value old = n->value;
      t->remove(key);
      out = std::move(old);
      return true;
    }
    default:
      errorf("attempt to delete a slot from a %s", typeName(self.type()));
      return false;
  }
}

bool SQVM::rawDelete(const Value& self, const Value& key, Value& out) {
  // A missing key succeeds with a null result; only a non-table receiver fails.
  if (self.type() != OT_TABLE) return errorf("invalid object type"), false;
  Table* t = self.as<Table>();
  Table::Node* n = t->find(key);
  if (!n) {
    out.clear();
    return true;
  }
  Value old = n->value;
  t->remove(key);
  out = std::move(old);
  return true;
}

// ---- conversion, comparison ---------------------------------------------------------

namespace {

// "%d" of an integer, written backwards from `end`; answers the first digit.
char* formatInteger(SQInteger i, char* end) {
  // Negation happens in unsigned arithmetic, so the most negative integer works: -2147483648 gives
  // u = 2147483648. For -305, the digits 5, 0 and 3 are written right to left, then the sign.
  uint32_t u = i < 0 ? 0u - (uint32_t)i : (uint32_t)i;
  char* p = end;
  do {
    *--p = char('0' + u % 10);
    u /= 10;
  } while (u);
  if (i < 0) *--p = '-';
  return p;
}

}  // namespace

// Gives the text of v without creating a string object for numbers: integers and floats are
// written into scratch, and text points into it. An integer needs at most 11 characters. Other
// non-strings go through toString, and holder keeps the converted string alive while the caller
// reads text.
size_t SQVM::convertedText(const Value& v, Value& holder, char (&scratch)[32], const char*& text) {
  switch (v.type()) {
    case OT_STRING:
      text = v.as<String>()->text();
      return v.as<String>()->length;
    case OT_INTEGER:
      text = formatInteger(v.i(), scratch + sizeof scratch);
      return (size_t)(scratch + sizeof scratch - text);
    case OT_FLOAT:
      text = scratch;
      return (size_t)snprintf(scratch, sizeof scratch, "%g", (double)v.f());
    default:
      toString(v, holder);
      text = holder.as<String>()->text();
      return holder.as<String>()->length;
  }
}

bool SQVM::toString(const Value& v_, Value& out) {
  Value v = v_;
  char buf[96];
  switch (v.type()) {
    case OT_STRING: out = v; return true;
    case OT_INTEGER: {
      const char* p = formatInteger(v.i(), buf + sizeof buf);
      out = string(p, (size_t)(buf + sizeof buf - p));
      return true;
    }
    case OT_FLOAT: snprintf(buf, sizeof buf, "%g", (double)v.f()); break;
    case OT_BOOL: snprintf(buf, sizeof buf, "%s", v.i() ? "true" : "false"); break;
    case OT_TABLE: case OT_USERDATA: case OT_INSTANCE: {
      Value fn, r;
      // A _tostring result counts only when it is a string. Any other answer, or a failed call,
      // falls through to the generic form below.
      if (metamethod(v, MM_TOSTRING, fn) && callMeta(fn, r, {v}) && r.isString()) {
        out = std::move(r);
        return true;
      }
    }
      [[fallthrough]];
    default:
      // The address is printed only for heap values and user pointers; every other type shows a
      // null pointer.
      snprintf(buf, sizeof buf, "(%s : 0x%p)", typeName(v.type()), v.isHeap() || v.type() == OT_USERPOINTER ? v._unVal.raw : nullptr);
      break;
  }
  out = string(buf);
  return true;
}

bool SQVM::equalValues(const Value& a, const Value& b) {
  // Values of one type are compared with same. A mixed integer and float pair compares as floats,
  // so 1 equals 1.0, and every other mix is unequal.
  if (a.type() == b.type()) return a.same(b);
  if (a.isNumber() && b.isNumber()) return a.toFloat() == b.toFloat();
  return false;
}

int SQVM::compareOrThrow(const Value& a, const Value& b) {
  if (a.type() == b.type()) {
    // Identical values give 0 before any _cmp runs.
    if (a.same(b)) return 0;
    switch (a.type()) {
      case OT_STRING: return strcmp(a.as<String>()->text(), b.as<String>()->text());
      case OT_INTEGER: return integerOrder(a.i(), b.i());
      case OT_FLOAT: return floatOrder(a, b);
      case OT_TABLE: case OT_USERDATA: case OT_INSTANCE: {
        Value fn, r;
        // _cmp must answer an integer, and any other answer raises. Without the metamethod, or
        // when its call fails, the order falls back to comparing addresses.
        if (metamethod(a, MM_CMP, fn) && callMeta(fn, r, {a, b})) {
          if (r.type() != OT_INTEGER)
            raisef("comparsion between '%.50s' and '%.50s'", operandText(a).c_str(), operandText(b).c_str());
          return r.i();
        }
        break;
      }
      // same has already ruled out equal bools, so false sorts before true.
      case OT_BOOL: return a.i() < b.i() ? -1 : 1;
      default: break;
    }
    return a._unVal.raw < b._unVal.raw ? -1 : 1;
  }
  if (a.isNumber() && b.isNumber()) {
    float x = a.toFloat(), y = b.toFloat();
    if (x == y) return 0;
    return x < y ? -1 : 1;
  }
  // Null sorts before any other type; every other mixed-type pair raises.
  if (a.isNull()) return -1;
  if (b.isNull()) return 1;
  raisef("comparsion between '%.50s' and '%.50s'", operandText(a).c_str(), operandText(b).c_str());
}

bool SQVM::compareValues(const Value& a, const Value& b, int& result) {
  Value x = a, y = b;
  try {
    result = compareOrThrow(x, y);
    return true;
  } catch (ScriptError&) {
    return false;
  }
}

bool SQVM::typeOf(const Value& v, Value& out) {
  Value fn, r;
  // A failed _typeof call is not reported: the result falls back to the plain type name, and the
  // call still returns true.
  if (hasDelegate(v) && metamethod(v, MM_TYPEOF, fn)) {
    Value self = v;
    if (callMeta(fn, r, {self})) {
      out = std::move(r);
      return true;
    }
  }
  out = string(typeName(v.type()));
  return true;
}

// ---- arithmetic -----------------------------------------------------------------------

static Metamethod arithMetamethod(int op) {
  switch (op) {
    case '+': return MM_ADD;
    case '-': return MM_SUB;
    case '*': return MM_MUL;
    case '/': return MM_DIV;
    // Every operator other than +, -, * and / maps to _modulo.
    default: return MM_MODULO;
  }
}

void SQVM::arithOp(int op, const Value& a, const Value& b, Value& out) {
  if (a.isInt() && b.isInt()) {
    // Integer arithmetic runs on unsigned copies, so overflow wraps instead of being undefined:
    // 2147483647 + 1 gives -2147483648.
    uint32_t x = (uint32_t)a.i(), y = (uint32_t)b.i();
    switch (op) {
      case '+': out = Value::integer((int32_t)(x + y)); return;
      case '-': out = Value::integer((int32_t)(x - y)); return;
      case '*': out = Value::integer((int32_t)(x * y)); return;
      case '/':
        if (y == 0) raisef("division by zero");
        // INT32_MIN / -1 has no int32 result, so the wrapped value INT32_MIN is given instead.
        if (a.i() == INT32_MIN && b.i() == -1) { out = Value::integer(INT32_MIN); return; }
        out = Value::integer(a.i() / b.i());
        return;
      case '%':
        if (y == 0) raisef("modulo by zero");
        // Any integer modulo -1 is 0. Answering that directly avoids INT32_MIN % -1, which C++
        // leaves undefined.
        if (b.i() == -1) { out = Value::integer(0); return; }
        out = Value::integer(a.i() % b.i());
        return;
    }
  }
  if (a.isNumber() && b.isNumber()) {
    // Mixed integer and float operands are computed as floats. Float division by zero is not
    // checked, so it yields an infinity or NaN.
    float x = a.toFloat(), y = b.toFloat();
    switch (op) {
      case '+': out = Value::real(x + y); return;
      case '-': out = Value::real(x - y); return;
      case '*': out = Value::real(x * y); return;
      case '/': out = Value::real(x / y); return;
      case '%': out = Value::real((float)fmod((double)x, (double)y)); return;
    }
  }
  // One string operand is enough for concatenation: 1 + "a" gives "1a", and "a" + 1.5 gives
  // "a1.5".
  if (op == '+' && (a.isString() || b.isString())) {
    // Numbers are written straight into the result; other operands go
    // through their string conversion.
    Value x = a, y = b, sa, sb;
    char na[32], nb[32];
    const char* pa;
    const char* pb;
    size_t la = convertedText(x, sa, na, pa), lb = convertedText(y, sb, nb, pb);
    // The joined text is built in the shared scratch pad, one byte larger than the result, and
    // made into a string from there.
    char* buf = shared->scratchPad(la + lb + 1);
    std::memcpy(buf, pa, la);
    std::memcpy(buf + la, pb, lb);
    out = string(buf, la + lb);
    return;
  }
  // Only the left operand's metamethods are tried, so a table or instance on the right alone leads
  // to the error.
  if (hasDelegate(a)) {
    Value fn, r, x = a, y = b;
    if (metamethod(x, arithMetamethod(op), fn) && callMeta(fn, r, {x, y})) {
      out = std::move(r);
      return;
    }
  }
  raisef("arith op %c on between '%s' and '%s'", op, typeName(a.type()), typeName(b.type()));
}

void SQVM::bitwiseOp(int op, const Value& a, const Value& b, Value& out) {
  // Both operands must be integers; floats are not converted.
  if (!a.isInt() || !b.isInt())
    raisef("bitwise op between '%s' and '%s'", typeName(a.type()), typeName(b.type()));
  int32_t x = a.i(), y = b.i();
  int32_t r;
  switch (op) {
    case 0: r = x & y; break;
    case 2: r = x | y; break;
    case 3: r = x ^ y; break;
    // Shift counts use only their low five bits, so 1 << 33 gives 2. Left shifts go through
    // unsigned so that negative values shift without undefined behavior.
    case 4: r = (int32_t)((uint32_t)x << (y & 31)); break;
    // Op 5 keeps the sign and op 6 fills with zeros: shifting -8 by 1 gives -4 and 2147483644
    // respectively.
    case 5: r = x >> (y & 31); break;
    case 6: r = (int32_t)((uint32_t)x >> (y & 31)); break;
    default: raisef("internal vm error bitwise op failed");
  }
  out = Value::integer(r);
}

// ---- clone, iteration ------------------------------------------------------------------

bool SQVM::clone(const Value& v_, Value& out) {
  Value v = v_, copy;
  switch (v.type()) {
    case OT_TABLE: copy = Value(v.as<Table>()->cloneTable(shared)); break;
    case OT_INSTANCE: copy = Value(v.as<Instance>()->cloneInstance(shared)); break;
    case OT_ARRAY: {
      // Arrays are copied shallowly, element by element, and get no _cloned call.
      Array* a = Array::create(shared, 0);
      copy = Value(a);
      a->items = v.as<Array>()->items;
      out = std::move(copy);
      return true;
    }
    default:
      errorf("cloning a %s", typeName(v.type()));
      return false;
  }
  Value fn, ignored;
  // _cloned receives the copy and the original. Whatever it answers, including a failure, is
  // ignored, and the copy is returned.
  if (metamethod(copy, MM_CLONED, fn)) callMeta(fn, ignored, {copy, v});
  out = std::move(copy);
  return true;
}

bool SQVM::foreachStep(const Value& obj, const Value& iter, Value& nextIter, Value& key,
                       Value& value) {
  switch (obj.type()) {
    case OT_TABLE: {
      // Any non-integer iterator, such as the initial null, starts from the beginning.
      int32_t pos = iter.isInt() ? iter.i() : 0;
      int32_t n = obj.as<Table>()->next(pos, key, value);
      if (n < 0) return false;
      nextIter = Value::integer(n);
      return true;
    }
    case OT_ARRAY: {
      SQInteger i = iter.isInt() ? iter.i() : 0;
      Array* a = obj.as<Array>();
      if (i < 0 || (size_t)i >= a->items.size()) return false;
      key = Value::integer(i);
      value = resolveWeak(a->items[(size_t)i]);
      nextIter = Value::integer(i + 1);
      return true;
    }
    case OT_STRING: {
      SQInteger i = iter.isInt() ? iter.i() : 0;
      String* s = obj.as<String>();
      if (i < 0 || (uint32_t)i >= s->length) return false;
      key = Value::integer(i);
      value = Value::integer((signed char)s->text()[i]);
      nextIter = Value::integer(i + 1);
      return true;
    }
    case OT_CLASS: {
      Class* c = obj.as<Class>();
      int32_t pos = iter.isInt() ? iter.i() : 0;
      Value slot;
      int32_t n = c->members->next(pos, key, slot);
      if (n < 0) return false;
      // The member slot is a tagged index. With kMemberField set it names a field default;
      // otherwise it names a method or static member. For example, kMemberField plus 3 reads
      // fields[3].
      size_t idx = (size_t)(slot.i() & kMemberIndexMask);
      value = (slot.i() & kMemberField) ? c->fields[idx].value : c->methods[idx].value;
      nextIter = Value::integer(n);
      return true;
    }
    case OT_USERDATA: case OT_INSTANCE: {
      Value fn, r;
      // A userdata without a delegate breaks out to the cannot-iterate error.
      if (!hasDelegate(obj)) break;
      // _nexti receives the previous key (null at the start) and answers the next key, or null to
      // end. The value comes through a full get, so _get and delegates may supply it. The key and
      // the next iterator are the same value.
      if (!metamethod(obj, MM_NEXTI, fn) || !callMeta(fn, r, {obj, iter})) raisef("_nexti failed");
      if (r.isNull()) return false;
      Value self = obj, v;
      if (!getIn(self, r, v, false)) raisef("_nexti returned an invalid idx");
      key = r;
      nextIter = r;
      value = std::move(v);
      return true;
    }
    case OT_GENERATOR: raisef("cannot iterate generator");
    default: break;
  }
  raisef("cannot iterate %s", typeName(obj.type()));
}

bool SQVM::iterate(const Value& obj, const Value& iter, Value& nextIter, Value& key, Value& value,
                   bool& done) {
  // The copies keep obj and iter alive during _nexti and _get calls. The outputs are touched only
  // when a step produced an element, and done reports the end.
  Value o = obj, it = iter, n, k, v;
  try {
    done = !foreachStep(o, it, n, k, v);
  } catch (ScriptError&) {
    return false;
  }
  if (!done) {
    nextIter = std::move(n);
    key = std::move(k);
    value = std::move(v);
  }
  return true;
}
