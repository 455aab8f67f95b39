// Hash tables. Slot placement is deterministic so that iteration order is
// the one scripts have always observed: a key lives in its main position or
// in a node taken from the free cursor, which only moves downwards.
#include "vm/SQVM.h"

#include <new>

namespace vm {

// Returns the smallest power of two ≥ n, never below 4 (0→4, 5→8). mainPosition masks with
// capacity − 1, which needs a power of two.
static uint32_t roundUpPow2(uint32_t n) {
  uint32_t s = 4;
  while (s < n) s <<= 1;
  return s;
}

Table* Table::create(Runtime* s, uint32_t sizeHint) {
  void* mem = ::operator new(sizeof(Table));
  Table* t = new (mem) Table();
  t->allocate(roundUpPow2(sizeHint));
  s->track(t);
  return t;
}

Table::~Table() {
  delete[] nodes;
  dropRef(delegate);
}

void Table::allocate(uint32_t size) {
  nodes = new Node[size];
  capacity = size;
  used = 0;
  freeCursor = &nodes[size - 1];
}

Table::Node* Table::mainPosition(const Value& key) const {
  return &nodes[keyHash(key) & (capacity - 1)];
}

// Only overwrites an existing key. A missing key returns false and inserts nothing.
bool Table::update(const Value& key, const Value& value) {
  Node* n = find(key);
  if (!n) return false;
  noteEdit();
  n->value = value;
  return true;
}

// An existing key is overwritten. Otherwise the key goes to its main position. If that node is
// taken, either its occupant (from another chain, above the cursor) is moved out, or the new key
// takes the free node chained after it. Afterwards the cursor moves down to the next node with a
// null key and no next. If it passes nodes[0] with none found, the table rehashes and put retries,
// which finds the key and sets its value.
void Table::put(const Value& key, const Value& value) {
  noteEdit();
  if (Node* n = find(key)) {
    n->value = value;
    return;
  }
  Node* mp = mainPosition(key);
  if (!mp->key.isNull()) {
    Node* f = freeCursor;
    Node* other = mainPosition(mp->key);
    if (mp > f && other != mp) {
      // The occupant is a collision from another chain: move it to the free
      // node and take its place.
      while (other->next != mp) other = other->next;
      other->next = f;
      f->key = std::move(mp->key);
      f->value = std::move(mp->value);
      f->next = mp->next;
      mp->next = nullptr;
    } else {
      f->next = mp->next;
      mp->next = f;
      mp = f;
    }
  }
  mp->key = key;
  for (;;) {
    if (freeCursor->key.isNull() && freeCursor->next == nullptr) {
      mp->value = value;
      ++used;
      return;
    }
    if (freeCursor == nodes) break;
    --freeCursor;
  }
  rehash(true);
  put(key, value);
}

// Capacity doubles at ¾ load and halves at ≤¼ load when above 4. The size stays the same only when
// forced. For capacity 8, used 6 gives 16 and used 2 gives 4.
void Table::rehash(bool force) {
  uint32_t n = used;
  uint32_t s = capacity < 4 ? 4 : capacity;
  uint32_t size;
  if (n >= s - s / 4) size = s * 2;
  else if (n <= s / 4 && s > 4) size = s / 2;
  else if (force) size = s;
  else return;
  Node* old = nodes;
  uint32_t oldCapacity = capacity;
  allocate(size);
  for (uint32_t i = 0; i < oldCapacity; ++i)
    if (!old[i].key.isNull()) put(old[i].key, old[i].value);
  delete[] old;
}

bool Table::remove(const Value& key) {
  Node* n = find(key);
  if (!n) return false;
  noteEdit();
  n->key.clear();
  n->value.clear();
  --used;
  // A removal can shrink the table.
  rehash(false);
  return true;
}

void Table::clearAll() {
  noteEdit();
  for (uint32_t i = 0; i < capacity; ++i) {
    nodes[i].key.clear();
    nodes[i].value.clear();
    nodes[i].next = nullptr;
  }
  used = 0;
  freeCursor = &nodes[capacity - 1];
}

// pos is a cursor: pass 0 to start, then pass back the returned index + 1. The end returns −1.
// Weak values are resolved before they are handed out.
int32_t Table::next(int32_t pos, Value& key, Value& value) const {
  for (uint32_t i = pos < 0 ? 0 : (uint32_t)pos; i < capacity; ++i) {
    if (!nodes[i].key.isNull()) {
      key = nodes[i].key;
      value = resolveWeak(nodes[i].value);
      return (int32_t)i + 1;
    }
  }
  return -1;
}

Table* Table::cloneTable(Runtime* s) const {
  Table* t = create(s, capacity);
  for (uint32_t i = 0; i < capacity; ++i)
    if (!nodes[i].key.isNull()) t->put(nodes[i].key, nodes[i].value);
  t->setDelegate(delegate);
  return t;
}

// Rejects any delegate whose chain reaches this table. The new delegate's reference is taken
// before the old one is dropped, so re-setting the same delegate cannot destroy it.
bool Table::setDelegate(Table* d) {
  for (Table* p = d; p; p = p->delegate)
    if (p == this) return false;
  takeRef(d);
  Table* old = delegate;
  delegate = d;
  dropRef(old);
  return true;
}

}  // namespace vm
