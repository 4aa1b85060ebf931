-- Session script for ardour7-lua, run by vst3_in_ardour.sh:
--   ardour7-lua korvel_session.lua create SESSION_DIR EXPECTED_NAMES_FILE
--   ardour7-lua korvel_session.lua pan SESSION_DIR
--   ardour7-lua korvel_session.lua reopen SESSION_DIR
-- "create" makes a session on the dummy backend, adds a MIDI track with Korvel
-- (strict I/O), checks the parameters Ardour lists, rolls the transport for a
-- second and saves. "pan" loads it, sets "1: Pan" and saves. "reopen" loads
-- that session in a fresh process and checks Korvel and its 1: Pan came back.
-- Prints "ok: ..." per check; any failure ends with a non-zero exit status.

local mode, session_dir, names_file = arg[1], arg[2], arg[3]
local pan_index, pan_value = 4, 0.25

local function check(condition, message)
    if not condition then error(message, 0) end
end

local function read_lines(path)
    local lines = {}
    for line in io.lines(path) do lines[#lines + 1] = line end
    return lines
end

local function korvel_info()
    for p in ARDOUR.LuaAPI.list_plugins():iter() do
        if p.name == "Korvel" and p.type == ARDOUR.PluginType.VST3 then return p end
    end
    return nil
end

local function korvel_insert()
    for r in Session:get_routes():iter() do
        local proc = r:nth_plugin(0)
        if not proc:isnil() and proc:name() == "Korvel" then return r, proc, proc:to_insert() end
    end
    return nil
end

-- The input parameters in Ardour's order (it lists only automatable ones).
local function parameter_labels(plugin)
    local labels = {}
    for j = 0, plugin:parameter_count() - 1 do
        if plugin:parameter_is_input(j) then labels[#labels + 1] = plugin:parameter_label(j) end
    end
    return labels
end

local function create_and_play()
    local info = korvel_info()
    check(info, "Ardour does not list a VST3 plug-in named Korvel")
    check(info:is_instrument(), "Korvel is not listed as an instrument (category " .. info.category .. ")")
    print("ok: Ardour lists Korvel as a VST3 instrument (" .. info.category .. ")")

    local midi = ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1)
    local stereo = ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2)
    local tracks = Session:new_midi_track(midi, stereo, true, info, nil, nil, 1, "Drums",
        ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
    check(tracks:size() == 1, "could not create a MIDI track with Korvel")
    local track, proc, insert = korvel_insert()
    check(insert, "the new track has no Korvel insert")
    check(track:strict_io(), "the track is not in strict I/O")
    check(track:n_outputs():n_audio() == 2, "the track has " .. track:n_outputs():n_audio() .. " audio outputs, expected 2")
    print("ok: MIDI track with Korvel, strict I/O, stereo out")

    local expected = read_lines(names_file)
    local labels = parameter_labels(insert:plugin(0))
    check(#labels == #expected + 1, "Ardour lists " .. #labels .. " parameters, expected " .. #expected .. " and the bypass")
    for i, name in ipairs(expected) do
        check(labels[i] == name, "parameter " .. i .. " is '" .. tostring(labels[i]) .. "', expected '" .. name .. "'")
    end
    print("ok: " .. #expected .. " automatable parameters in host order ('" .. labels[1] .. "' … '"
        .. labels[#expected] .. "') and the wrapper's '" .. labels[#labels] .. "'")
    check(labels[pan_index + 1] == "1: Pan", "parameter " .. pan_index .. " is not 1: Pan")

    local start = Session:transport_sample()
    Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
    ARDOUR.LuaAPI.usleep(1000000)
    check(Session:transport_rolling(), "the transport did not roll")
    local rolled = Session:transport_sample() - start
    Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
    check(rolled >= Session:nominal_sample_rate() / 2, "the engine processed only " .. rolled .. " samples in a second")
    check(proc:active(), "Korvel was deactivated while the engine ran")
    print("ok: the dummy engine ran " .. rolled .. " samples through Korvel")
    Session:save_state("", false, false, false, false, false)
    print("ok: session saved")
end

-- Only pads holding a sample keep their parameters in the plug-in's state, so
-- this runs on a session whose state has put a sample on pad 1.
local function set_pan_and_save()
    local _, proc = korvel_insert()
    check(proc, "the reopened session has no Korvel insert")
    -- Ardour hands the change to the plug-in in its next process cycle.
    check(ARDOUR.LuaAPI.set_processor_param(proc, pan_index, pan_value), "cannot set 1: Pan")
    ARDOUR.LuaAPI.usleep(200000)
    Session:save_state("", false, false, false, false, false)
    print("ok: 1: Pan set to " .. pan_value .. " and session saved")
end

local function reopen_and_check()
    local _, proc = korvel_insert()
    check(proc, "the reopened session has no Korvel insert")
    local value = ARDOUR.LuaAPI.get_processor_param(proc, pan_index)
    check(math.abs(value - pan_value) < 1e-4, "1: Pan came back as " .. value .. ", expected " .. pan_value)
    print("ok: reopened session restores Korvel with 1: Pan = " .. value)
end

local function run()
    check(not AudioEngine:set_backend("None (Dummy)", "", ""):isnil(), "no dummy audio backend")
    if mode == "create" then
        check(create_session(session_dir, "korvel", 48000), "cannot create a session in " .. session_dir)
        create_and_play()
    elseif mode == "pan" then
        check(load_session(session_dir, "korvel"), "cannot reopen the saved session")
        set_pan_and_save()
    elseif mode == "reopen" then
        check(load_session(session_dir, "korvel"), "cannot reopen the saved session")
        reopen_and_check()
    else
        error("unknown mode " .. tostring(mode), 0)
    end
end

local ok, err = pcall(run)
if Session then close_session() end
-- The engine's process thread must be gone before the exit handlers free the
-- libraries' static data it reads (else: a read after free, now and then a crash).
AudioEngine:stop(false)
if not ok then
    print("FAIL: " .. tostring(err))
    os.exit(1)
end
os.exit(0)
