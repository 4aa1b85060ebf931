-- Session script for ardour7-lua, run by lv2_automation_in_ardour.sh:
--   ardour7-lua korvel_lv2_automation.lua SESSION_DIR LABEL FRACTION
-- Makes a session on the dummy backend with a MIDI track holding Korvel over
-- LV2, waits for its factory kit, and saves (the baseline). Then it writes an
-- automation line for the control Ardour labels LABEL, at FRACTION of the
-- control's range, plays it for a second and saves again. Prints "ok: ..." per
-- check and "value: V" with the value written; a failure exits non-zero.

local session_dir, label, fraction = arg[1], arg[2], tonumber(arg[3])

local function check(condition, message)
    if not condition then error(message, 0) end
end

local function korvel_lv2()
    for p in ARDOUR.LuaAPI.list_plugins():iter() do
        if p.name == "Korvel" and p.type == ARDOUR.PluginType.LV2 then return p end
    end
    return nil
end

local function save(name)
    Session:save_state("", false, false, false, false, false)
    print("saved: " .. name)
end

local function run()
    check(not AudioEngine:set_backend("None (Dummy)", "", ""):isnil(), "no dummy audio backend")
    check(create_session(session_dir, "korvel", 48000), "cannot create a session in " .. session_dir)
    local info = korvel_lv2()
    check(info, "Ardour does not list an LV2 plug-in named Korvel")

    local midi = ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1)
    local stereo = ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2)
    local tracks = Session:new_midi_track(midi, stereo, true, info, nil, nil, 1, "Drums",
        ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
    check(tracks:size() == 1, "could not create a MIDI track with Korvel")
    local automatable = tracks:front():nth_plugin(0):to_insert():to_automatable()

    -- Ardour makes an automatable control of each parameter the plug-in
    -- declares as an LV2 property; they must all be there and distinct.
    -- (Their names hold the URIs; the labels of the placeholder parameters repeat.)
    local control, properties, names = nil, 0, {}
    for parameter in automatable:all_automatable_params():iter() do
        local c = automatable:automation_control(parameter, false)
        if c:name():find("^property%-") then
            properties = properties + 1
            check(not names[c:name()], "two controls are named '" .. c:name() .. "'")
            names[c:name()] = true
            if c:desc().label == label then
                check(not control, "two controls are labelled '" .. label .. "'")
                control = c
            end
        end
    end
    check(properties == 192, "Ardour made " .. properties .. " property controls, expected 192")
    check(control, "no control labelled '" .. label .. "'")
    print("ok: Ardour lists 192 distinct automatable LV2 parameters, '" .. label .. "' among them")

    -- The factory kit loads in the background.
    ARDOUR.LuaAPI.usleep(2000000)
    save("baseline")

    local value = control:lower() + fraction * (control:upper() - control:lower())
    local list = control:alist()
    list:add(Temporal.timepos_t(0), value, false, false)
    list:add(Temporal.timepos_t(Session:nominal_sample_rate() * 60), value, false, false)
    control:set_automation_state(ARDOUR.AutoState.Play)
    Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
    ARDOUR.LuaAPI.usleep(1000000)
    check(Session:transport_rolling(), "the transport did not roll")
    Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
    ARDOUR.LuaAPI.usleep(300000)
    print("value: " .. value)
    save("automated")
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
