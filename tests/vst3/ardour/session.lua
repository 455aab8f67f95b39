-- Drives the instrument in a headless Ardour session (ardour7-lua, dummy
-- backend). ZELVANE_PHASE "create" makes a session with a MIDI track carrying
-- the instrument, plays a note and saves; "reload" opens the saved session and
-- plays again. Each step prints a "RESULT <name> <value>" line for the driver
-- script to check.
local dir = os.getenv("ZELVANE_SESSION_DIR")
local phase = os.getenv("ZELVANE_PHASE")
local name = "zelvane"

local function result(key, value)
  print("RESULT " .. key .. " " .. tostring(value))
  io.stdout:flush()
end

-- The loudest of the track's audio meters in dB (meter 0 is its MIDI input).
local function level(route)
  local meter = route:peak_meter()
  local loudest = -math.huge
  for channel = 1, 2 do
    loudest = math.max(loudest, meter:meter_level(channel, ARDOUR.MeterType.MeterPeak))
  end
  return loudest
end

local function play_note(route, insert)
  ARDOUR.LuaAPI.usleep(400000)
  local before = level(route)
  local parser = ARDOUR.RawMidiParser()
  for _, byte in ipairs({0x90, 60, 100}) do
    if parser:process_byte(byte) then
      insert:write_immediate_event(Evoral.EventType.MIDI_EVENT, parser:buffer_size(), parser:midi_buffer())
    end
  end
  -- Poll for up to three seconds: a loaded machine may run the engine late.
  local loudest = -math.huge
  for _ = 1, 60 do
    ARDOUR.LuaAPI.usleep(50000)
    loudest = math.max(loudest, level(route))
    if loudest > -60 then break end
  end
  result("level-before", string.format("%.1f", before))
  result("level-after", string.format("%.1f", loudest))
  result("level-rises", (before < -80 and loudest > -60) and "yes" or "no")
end

ARDOUR.config():set_hide_dummy_backend(false)
AudioEngine:set_backend("None (Dummy)", "", "")

if phase == "create" then
  local session = create_session(dir, name, 48000)
  result("session-created", session ~= nil and "yes" or "no")
  if not session then return end
  local tracks = Session:new_midi_track(ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1),
    ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2), true, ARDOUR.PluginInfo(), nil, nil, 1, "Piano",
    ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
  local track = tracks:front()
  local plugin = ARDOUR.LuaAPI.new_plugin(Session, "Zelvane E-Piano", ARDOUR.PluginType.VST3, "")
  result("plugin-found", plugin:isnil() and "no" or "yes")
  if plugin:isnil() then return end
  result("plugin-added", track:add_processor_by_index(plugin, 0, nil, true) == 0 and "yes" or "no")
  play_note(track, plugin:to_insert())
  result("saved", Session:save_state("", false, false, false, false, false) == 0 and "yes" or "no")
elseif phase == "reload" then
  local session = load_session(dir, name)
  result("session-loaded", session ~= nil and "yes" or "no")
  if not session then return end
  local route = Session:route_by_name("Piano")
  result("track-present", route:isnil() and "no" or "yes")
  if route:isnil() then return end
  local plugin = route:nth_plugin(0)
  local present = not plugin:isnil() and plugin:name() == "Zelvane E-Piano"
    and plugin:to_insert():type() == ARDOUR.PluginType.VST3
  result("plugin-present", present and "yes" or "no")
  if not present then return end
  play_note(route, plugin:to_insert())
  -- A snapshot of the reloaded session asks the instrument for its state again.
  result("snapshot-saved", Session:save_state("reloaded", false, false, false, false, false) == 0 and "yes" or "no")
end
