-- Drives the instrument in a headless Ardour session on the dummy backend.
-- ZELVANE_KIND: "vst3" or "lxvst"; ZELVANE_PLUGIN_NAME: the name Ardour lists.
-- ZELVANE_PHASE:
--   "create": a new session with the instrument on a MIDI track; a note; save.
--   "reload": the saved session again; a note; save a snapshot.
--   "bypass": a new session where a chord player feeds the instrument; the
--             instrument is switched off while a chord sounds, 40 chords are
--             played and released, and it is switched on again.
-- Every check prints one "RESULT <name> <value>" line for the driver.
local dir = os.getenv("ZELVANE_SESSION_DIR")
local phase = os.getenv("ZELVANE_PHASE")
local kind = os.getenv("ZELVANE_KIND")
local pluginName = os.getenv("ZELVANE_PLUGIN_NAME")
local pluginType = kind == "vst3" and ARDOUR.PluginType.VST3 or ARDOUR.PluginType.LXVST

local function result(key, value)
  print("RESULT " .. key .. " " .. tostring(value))
  io.stdout:flush()
end

local function yes(ok) return ok and "yes" or "no" end

ARDOUR.config():set_hide_dummy_backend(false)
local backend = AudioEngine:set_backend("None (Dummy)", "", "")
assert(backend, "no dummy backend")
backend:set_device_name("Silence")
backend:set_sample_rate(48000)
backend:set_buffer_size(1024)
assert(AudioEngine:start(false) == 0, "engine did not start")

local session
if phase == "reload" then
  session = load_session(dir, "zelvane")
  result("session", yes(session ~= nil))
else
  session = create_session(dir, "zelvane", 48000)
  result("session", yes(session ~= nil))
end
if not session then return end

local track
if phase == "reload" then
  track = Session:route_by_name("Piano")
else
  local info
  for p in ARDOUR.LuaAPI.list_plugins():iter() do
    if p.type == pluginType and p.name == pluginName then info = p end
  end
  result("plugin-found", yes(info ~= nil))
  if not info then return end
  local tracks = Session:new_midi_track(ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1),
    ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2), true, info, nil, nil, 1, "Piano",
    ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
  track = tracks:front()
end
if track:isnil() then
  result("plugin-present", "no")
  return
end
local processor = track:nth_plugin(0)
local insert = processor:to_insert()
local present = not insert:isnil() and insert:type() == pluginType and insert:plugin(0):name() == pluginName
result("plugin-present", yes(present))
if not present then return end

-- The loudest audio channel of the track (meter 0 is its MIDI input), in dB,
-- by the meter's type: MeterPeak, the falling peak now; MeterMaxPeak, the
-- highest since the last reset.
local function loudest(meterType)
  local meter = track:peak_meter()
  local db = -math.huge
  for channel = 1, 2 do db = math.max(db, meter:meter_level(channel, meterType)) end
  return db
end

local function level() return loudest(ARDOUR.MeterType.MeterPeak) end

-- The highest peak over the next ms milliseconds.
local function peakOver(ms)
  track:peak_meter():reset_max()
  ARDOUR.LuaAPI.usleep(ms * 1000)
  return loudest(ARDOUR.MeterType.MeterMaxPeak)
end

local function playNote()
  ARDOUR.LuaAPI.usleep(400000)
  local before = level()
  local parser = ARDOUR.RawMidiParser()
  for _, byte in ipairs({ 0x90, 60, 100 }) do
    if parser:process_byte(byte) then
      insert:write_immediate_event(Evoral.EventType.MIDI_EVENT, parser:buffer_size(), parser:midi_buffer())
    end
  end
  -- Poll for up to three seconds: a loaded machine may run the engine late.
  local after = -math.huge
  for _ = 1, 60 do
    ARDOUR.LuaAPI.usleep(50000)
    after = math.max(after, level())
    if after > -60 then break end
  end
  result("level-before", string.format("%.1f", before))
  result("level-after", string.format("%.1f", after))
  result("level-rises", yes(before < -80 and after > -60))
end

local function save(snapshot)
  local ok = Session:save_state(snapshot, false, false, false, false, false) == 0
  local file = io.open(dir .. "/" .. (snapshot == "" and "zelvane" or snapshot) .. ".ardour", "r")
  if file then file:close() end
  result("saved", yes(ok and file ~= nil))
end

if phase == "create" then
  playNote()
  save("")
elseif phase == "reload" then
  playNote()
  save("reloaded")
elseif phase == "bypass" then
  local keys = ARDOUR.LuaAPI.new_luaproc(Session, "Zelvane Chord Keys")
  result("chord-player", yes(not keys:isnil() and track:add_processor_by_index(keys, 0, nil, true) == 0))
  if keys:isnil() then return end
  local function gate(on)
    ARDOUR.LuaAPI.set_processor_param(keys, 0, on and 1 or 0)
    ARDOUR.LuaAPI.usleep(50000)  -- more than one engine cycle
  end
  ARDOUR.LuaAPI.usleep(300000)

  gate(true)
  local chord = peakOver(400)
  gate(false)
  ARDOUR.LuaAPI.usleep(2500000)

  gate(true)
  ARDOUR.LuaAPI.usleep(300000)
  insert:enable(false)
  ARDOUR.LuaAPI.usleep(100000)
  gate(false)
  for _ = 1, 40 do
    gate(true)
    gate(false)
  end
  local off = peakOver(200)
  insert:enable(true)
  local back = peakOver(500)
  ARDOUR.LuaAPI.usleep(2000000)
  local tail = peakOver(300)

  result("chord-peak", string.format("%.1f", chord))
  result("switched-off-peak", string.format("%.1f", off))
  result("switched-on-peak", string.format("%.1f", back))
  result("tail-peak", string.format("%.1f", tail))
  result("chord-sounds", yes(chord > -40))
  -- No burst of the chords played while off, and nothing left sounding that
  -- was released while off.
  result("no-burst", yes(back <= chord + 1.0))
  result("no-hanging-notes", yes(tail < -60))
end

close_session()
result("closed", yes(Session == nil))
