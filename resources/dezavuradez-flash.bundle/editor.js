// The stand-in editor: an HTML page of our own in place of the service's editor. It talks
// to the application only as the editor does: requests to the in-process services, the
// JavaScript interface on document['main'], and events through the page binding.
(function () {
    'use strict';

    var environment = window.cefEnvironment || {};
    var status = document.getElementById('status');
    var sidebar = document.getElementById('sidebar');
    var title = document.getElementById('title');
    var canvas = document.getElementById('canvas');

    // --- notices to the window, through its interop service

    function interopURL(route) {
        return '//interop_service/' + route;
    }

    // `contentType` null sends no type at all (raw bytes, still a simple request).
    function postInterop(route, body, contentType) {
        var headers = contentType === null ? {} : { 'Content-Type': contentType || 'application/x-www-form-urlencoded' };
        return fetch(interopURL(route), { method: 'POST', headers: headers, body: body || '' });
    }

    function coeditURL(url) {
        return '//coedit_service/' + String(url).replace(/^[a-z][a-z0-9+.-]*:\/\//i, '');
    }

    // Whether a file may be inserted: files the editor takes itself always may; others are
    // converted online, which needs a connection and the user's consent.
    function askInsertionAllowed(name) {
        var url = interopURL('insertion_allowed/') + '?' + formBody({ fileName: name });
        return fetch(url).then(function (response) { return checkedJSON(response, url); });
    }

    // The save panel's request: the name and the filter, each after its two-byte big-endian
    // length, then the content.
    function saveThroughPanel(name, filter, bytes) {
        var encodedName = new TextEncoder().encode(name);
        var encodedFilter = new TextEncoder().encode(filter);
        if (encodedName.length > 0xffff || encodedFilter.length > 0xffff)
            return Promise.reject(new Error('name or filter too long'));
        var body = new Uint8Array(4 + encodedName.length + encodedFilter.length + bytes.length);
        var view = new DataView(body.buffer);
        view.setUint16(0, encodedName.length, false);
        body.set(encodedName, 2);
        view.setUint16(2 + encodedName.length, encodedFilter.length, false);
        body.set(encodedFilter, 4 + encodedName.length);
        body.set(bytes, 4 + encodedName.length + encodedFilter.length);
        return postInterop('file_browse_and_save/', body, null)
            .then(function (response) { return checkedJSON(response, 'file_browse_and_save/'); });
    }

    // Stages media of the kevra for the clipboard, then asks where the staged files are.
    function stageForClipboard(urls) {
        var list = JSON.stringify(urls);
        return postInterop('clipboard_stage/', list, 'text/plain')
            .then(function (response) { return checkedJSON(response, 'clipboard_stage/'); })
            .then(function () { return postInterop('clipboard_refs/', list, 'text/plain'); })
            .then(function (response) { return checkedJSON(response, 'clipboard_refs/'); });
    }

    // The page's events go to the interop service; a window without one (a bare page
    // host) still hears them through the page binding.
    function report(eventName, extra) {
        var posted = { name: eventName };
        if (extra !== undefined)
            posted.args = extra;
        // Sent as plain text, a simple request: the service reads the body as JSON whatever
        // its type, and a JSON type would make the browser ask a preflight first.
        return postInterop('js_event/', JSON.stringify(posted), 'text/plain')
            .then(function (response) {
                if (!response.ok)
                    throw new Error('status ' + response.status);
            })
            .catch(function () { reportThroughBinding(eventName, extra); });
    }

    function reportThroughBinding(eventName, extra) {
        if (typeof window.kevraHost !== 'function')
            return;
        var event = { eventName: eventName };
        if (extra !== undefined)
            event.extra = extra;
        window.kevraHost(JSON.stringify({ message: 'jsEvent', arguments: [event] }));
    }

    // Whether the document holds changes the window has not seen saved; each report is
    // kept in `saveNeededReports` in the order the service answered.
    // A notice that does not reach the window fails neither the edit nor the save.
    function reportSaveNeeded(needed) {
        var reports = editor.saveNeededReports = editor.saveNeededReports || [];
        return postInterop('kevra_save_needed/', 'saveNeeded=' + (needed ? 'true' : 'false'))
            .then(function (response) { reports.push(needed + ' ' + response.status); })
            .catch(function () { reports.push(needed + ' unsent'); });
    }

    // The outcome of the save the editor makes when it is closed.
    function reportSavingBeforeClosing(completed) {
        return postInterop('saving_kevra_before_closing/', 'result=' + (completed ? 'completed' : 'failed'))
            .then(function (response) { editor.closedWith = (completed ? 'completed ' : 'failed ') + response.status; })
            .catch(function () { editor.closedWith = 'unsent'; });
    }

    function notifyCollab(route, body, contentType) {
        var answers = editor.collab = editor.collab || {};
        return postInterop(route, body, contentType)
            .then(function (response) { answers[route] = response.status; })
            .catch(function () { answers[route] = 'failed'; });
    }

    // Share and present are the window's dialogs; the page only asks for them.
    function askWindow(route) {
        return postInterop(route).then(function (response) {
            (editor.asked = editor.asked || {})[route] = response.status;
        }).catch(function () {
            (editor.asked = editor.asked || {})[route] = 'unsent';
        });
    }

    // --- the editor's log, settings and style requests. Each service's address is built in
    // one helper only, so moving the page to other request forms changes nothing else.

    function logServiceURL(route) {
        return '//log_service/' + route;
    }

    // Settings and styles are API calls on the web host; the smart router passes them on.
    function userSettingsURL(route) {
        return '/api/usersettings/' + route;
    }

    function styleLoaderURL(route, query) {
        return '/api/' + route + (query ? '?' + formBody(query) : '');
    }

    // A legacy entry goes as the editor sends it: the entries as JSON, gzipped, in Base64, as
    // the form field "data"; the structured line as plain JSON text (a simple request).
    function postLegacyLog(entries) {
        var json = new TextEncoder().encode(JSON.stringify(entries));
        var stream = new Blob([json]).stream().pipeThrough(new CompressionStream('gzip'));
        return new Response(stream).arrayBuffer().then(function (gzipped) {
            return fetch(logServiceURL('log/'), {
                method: 'POST',
                headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
                body: formBody({ data: base64OfBytes(new Uint8Array(gzipped)) })
            });
        }).then(function (response) { return checkedJSON(response, logServiceURL('log/')); });
    }

    function postStructuredLog(line) {
        return fetch(logServiceURL('log/json/'), {
            method: 'POST',
            headers: { 'Content-Type': 'text/plain' },
            body: JSON.stringify(line)
        }).then(function (response) { return checkedJSON(response, logServiceURL('log/json/')); });
    }

    function readUserSettings() {
        return fetch(userSettingsURL('')).then(function (response) { return checkedJSON(response, userSettingsURL('')); });
    }

    // The service stores a flag as on unless "turn_off" reads as a number other than 0.
    function writeEditorFlag(name, on) {
        return fetch(userSettingsURL('set/'), {
            method: 'POST',
            headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
            body: formBody({ name: name, type: 'boolean', turn_off: on ? '0' : '1' })
        }).then(function (response) {
            if (!response.ok)
                throw new Error('status ' + response.status + ' for ' + userSettingsURL('set/'));
        });
    }

    function fetchStyleList() {
        var url = styleLoaderURL('styles/v2/', { lang: environment.language || '' });
        return fetch(url).then(function (response) { return checkedJSON(response, url); });
    }

    function fetchStyleCSS(id) {
        var url = styleLoaderURL('style/v2/', { lang: environment.language || '', id: String(id) });
        return fetch(url).then(function (response) {
            if (!response.ok)
                throw new Error('status ' + response.status + ' for ' + url);
            return response.text();
        });
    }

    function failure(error) {
        return { error: String(error && error.message || error) };
    }

    function show(text) {
        status.textContent = text;
    }

    function showSidebar(kind, text) {
        sidebar.dataset.kind = kind;
        sidebar.textContent = text;
        sidebar.hidden = false;
    }

    // Changed content gets a new content hash, as the editor gives it: the application tells
    // a kevra changed since its last sync by this hash, so an edit under the old one would
    // count as in sync and never be uploaded.
    function giveNewContentHash(parsed) {
        var root = parsed.documentElement;
        var hash = Array.prototype.find.call(root.children, function (child) { return child.tagName === 'hash'; });
        if (!hash)
            hash = root.appendChild(parsed.createElement('hash'));
        var bytes = new Uint8Array(4);
        crypto.getRandomValues(bytes);
        hash.textContent = Array.prototype.map.call(bytes, function (b) { return (b < 16 ? '0' : '') + b.toString(16); }).join('');
    }

    // The document's texts, each a line the user types into; what is typed goes into the
    // text's paragraph in the document XML, which is then unsaved until the next save.
    var texts = document.getElementById('texts');
    function showTexts() {
        texts.textContent = '';
        var parsed = new DOMParser().parseFromString(editor.documentXML || '', 'application/xml');
        if (parsed.getElementsByTagName('parsererror').length)
            return;
        Array.prototype.forEach.call(parsed.getElementsByTagName('object'), function (object) {
            if (object.getAttribute('type') !== 'text')
                return;
            var paragraph = object.getElementsByTagName('p')[0];
            if (!paragraph)
                paragraph = object.appendChild(parsed.createElement('p'));
            var line = document.createElement('div');
            line.contentEditable = 'plaintext-only';
            line.textContent = paragraph.textContent;
            line.addEventListener('input', function () {
                paragraph.textContent = line.textContent;
                giveNewContentHash(parsed);
                editor.documentXML = new XMLSerializer().serializeToString(parsed);
                canvas.textContent = editor.documentXML;
                var wasDirty = editor.dirty;
                editor.dirty = true;
                if (!wasDirty)
                    reportSaveNeeded(true);
            });
            texts.appendChild(line);
        });
    }

    // --- the show: the kevra as its audience sees it, the overview first, then each step of
    // its path, with the canvas flown to fit the step's object into the screen. It is built
    // from the document but never writes it.
    var show_ = document.getElementById('show');
    var paper = document.getElementById('paper');

    function attributeNumber(element, name, fallback) {
        var value = parseFloat(element.getAttribute(name));
        return isFinite(value) ? value : fallback;
    }

    // An object's box on the canvas: its attributes give its centre and size.
    function boxOf(object) {
        var w = attributeNumber(object, 'w', 0), h = attributeNumber(object, 'h', 0);
        return { x: attributeNumber(object, 'x', 0) - w / 2, y: attributeNumber(object, 'y', 0) - h / 2, w: w, h: h };
    }

    function drawnObject(object, canvasBox) {
        var box = boxOf(object);
        var kind = object.getAttribute('kind') || '';
        var colour = object.getAttribute('color') || '#1e2a38';
        var element = document.createElement(object.getAttribute('type') === 'image' ? 'img' : 'div');
        element.className = 'object ' + (object.getAttribute('type') || '') + (kind ? ' ' + kind : '');
        element.style.left = (box.x - canvasBox.x) + 'px';
        element.style.top = (box.y - canvasBox.y) + 'px';
        element.style.width = box.w + 'px';
        element.style.height = box.h + 'px';
        switch (object.getAttribute('type')) {
        case 'text':
            element.style.color = colour;
            element.style.fontSize = attributeNumber(object, 'size', 24) + 'px';
            element.textContent = Array.prototype.map.call(object.getElementsByTagName('p'), function (p) { return p.textContent; }).join('\n');
            break;
        case 'frame':
            element.style.borderColor = colour;
            break;
        case 'shape':
            element.style.background = colour;
            break;
        case 'image':
            var url = object.querySelector('resource > url') || object.querySelector('url');
            if (url)
                element.src = url.textContent;
            element.alt = '';
            break;
        }
        return element;
    }

    // The show's steps: the whole canvas, then the path's objects in order (a step naming no
    // object of the document is left out).
    function buildShow() {
        paper.textContent = '';
        editor.showSteps = [];
        var parsed = new DOMParser().parseFromString(editor.documentXML || '', 'application/xml');
        if (parsed.getElementsByTagName('parsererror').length)
            return;
        var objects = Array.prototype.filter.call(parsed.documentElement.children, function (child) { return child.tagName === 'object'; });
        var byID = {};
        var left = Infinity, top = Infinity, right = -Infinity, bottom = -Infinity;
        objects.forEach(function (object) {
            var box = boxOf(object);
            byID[object.getAttribute('id')] = box;
            left = Math.min(left, box.x);
            top = Math.min(top, box.y);
            right = Math.max(right, box.x + box.w);
            bottom = Math.max(bottom, box.y + box.h);
        });
        if (!objects.length)
            left = top = 0, right = 1600, bottom = 900;
        var margin = Math.max(right - left, bottom - top) / 20;
        var canvasBox = { x: left - margin, y: top - margin, w: right - left + 2 * margin, h: bottom - top + 2 * margin };
        paper.style.width = canvasBox.w + 'px';
        paper.style.height = canvasBox.h + 'px';
        objects.forEach(function (object) { paper.appendChild(drawnObject(object, canvasBox)); });
        editor.showCanvas = canvasBox;
        editor.showSteps.push(canvasBox);
        Array.prototype.forEach.call(parsed.querySelectorAll('path > s'), function (step) {
            var box = byID[step.getAttribute('obj')];
            if (box && box.w > 0 && box.h > 0)
                editor.showSteps.push(box);
        });
    }

    // Flies to one step: its box fills the screen, centred. Past either end the show stays
    // where it is.
    function goToStep(index) {
        var steps = editor.showSteps || [];
        if (!steps.length)
            return;
        index = Math.max(0, Math.min(steps.length - 1, index));
        editor.showStep = index;
        var box = steps[index], canvasBox = editor.showCanvas;
        var width = show_.clientWidth || window.innerWidth, height = show_.clientHeight || window.innerHeight;
        // A margin of the dark stage stays round the step, so the audience sees where it ends.
        var scale = Math.min(width * 0.9 / box.w, height * 0.9 / box.h);
        var x = width / 2 - (box.x - canvasBox.x + box.w / 2) * scale;
        var y = height / 2 - (box.y - canvasBox.y + box.h / 2) * scale;
        paper.style.transform = 'translate(' + x + 'px,' + y + 'px) scale(' + scale + ')';
    }

    function startShow() {
        // What had the keyboard in the editor keeps nothing of it during the show.
        if (document.activeElement && document.activeElement !== document.body)
            document.activeElement.blur();
        document.body.classList.add('showing');
        if (!editor.loaded)
            return;
        buildShow();
        paper.classList.add('still');
        goToStep(0);
        // The overview appears at once; only the flights between steps move.
        void paper.offsetWidth;
        paper.classList.remove('still');
        show_.focus();
    }

    function endShow() {
        document.body.classList.remove('showing');
    }

    window.addEventListener('resize', function () {
        if (editor.showMode && editor.showSteps)
            goToStep(editor.showStep);
    });

    // The editor's JavaScript interface; the application calls it with fixed statements.
    var editor = {
        calls: [],
        isLocal: environment.is_local === 'true',
        connected: environment.connection_state !== 'false',
        record: function (name, args) {
            this.calls.push({ name: name, args: Array.prototype.slice.call(args) });
        },
        setKevraToLocal: function (flag) {
            this.record('setKevraToLocal', arguments);
            this.isLocal = flag === 'true';
        },
        hasConnection: function (flag) {
            this.record('hasConnection', arguments);
            this.connected = flag === 'true';
            show(this.connected ? 'Online' : 'Offline');
        },
        // The user's edit, in this stand-in: the document text replaced whole.
        setDocumentXML: function (xml) {
            this.documentXML = xml;
            canvas.textContent = xml;
            showTexts();
            this.dirty = true;
            reportSaveNeeded(true);
        },
        save: function () {
            this.record('save', arguments);
            show('Saving…');
            var self = this;
            self.saved = false;
            self.saveError = undefined;
            var savedXML = self.documentXML;
            return saveDocument(savedXML)
                .then(function (answer) {
                    self.savedVersion = answer.version;
                    return postPreviews();
                })
                .then(function () {
                    self.saved = true;
                    show('Saved');
                    // What was typed while the save was on its way is still unsaved.
                    if (self.documentXML !== savedXML)
                        return;
                    self.dirty = false;
                    return reportSaveNeeded(false);
                })
                .catch(function (error) {
                    self.saveError = String(error && error.message || error);
                    show('Could not save');
                });
        },
        // The editor saves what is left unsaved before it closes, and says how that went.
        closeEditor: function () {
            this.record('closeEditor', arguments);
            show('Closing…');
            var self = this;
            var saving = self.dirty ? self.save() : Promise.resolve();
            saving.then(function () {
                return reportSavingBeforeClosing(!self.dirty && !self.saveError);
            });
        },
        share: function () { return askWindow('simple_share/'); },
        present: function () { return askWindow('present/'); },
        // The user's insertion of files of this computer: the window's open panel, then each
        // chosen file's bytes from the window, inserted as any media. What was read lands in
        // `browsed[path]` (size and Base64 bytes); a cancelled panel sets `browsed.cancelled`.
        insertBrowsedFiles: function (filters, multiple) {
            var self = this;
            var browsed = self.browsed = {};
            // The route wants a form, so "multiple" always goes.
            var fields = { multiple: multiple ? '1' : '0' };
            if (filters)
                fields.filters = filters;
            return postInterop('file_browse/', formBody(fields))
                .then(function (response) { return checkedJSON(response, 'file_browse/'); })
                .then(function (answer) {
                    if (answer.action !== 'open') {
                        browsed.cancelled = true;
                        return;
                    }
                    return Promise.all(answer.files.map(function (file) {
                        var url = interopURL('file_load/') + '?' + formBody({ path: file.path });
                        return fetch(url).then(function (response) {
                            if (!response.ok)
                                throw new Error('status ' + response.status + ' for ' + url);
                            return response.arrayBuffer();
                        }).then(function (buffer) {
                            var base64 = base64OfBytes(new Uint8Array(buffer));
                            browsed[file.path] = { size: file.size, base64: base64 };
                            self.insertFile(file.path.split('/').pop(), base64);
                        });
                    }));
                })
                .then(function () { browsed.done = true; })
                .catch(function (error) { browsed.error = String(error && error.message || error); });
        },
        // The user's insertion of a file by name: the window says first whether it may go in
        // (`inserted[name]` then holds the refusal); files the editor cannot take itself are
        // converted online.
        insertFile: function (name, base64) {
            var self = this;
            self.inserted = self.inserted || {};
            return askInsertionAllowed(name)
                .then(function (answer) {
                    if (!answer.allowed) {
                        self.inserted[name] = { refused: String(answer.errorMessage || '') };
                        return;
                    }
                    var extension = (/\.([^./]*)$/.exec(name) || [])[1];
                    var local = !extension || /^(jpe?g|jpe|gif|png|m4v|swf|xml|mp4|mp3|f4v|flv)$/i.test(extension);
                    return local ? self.insertMedia(name, base64) : self.convertMedia(name, base64);
                })
                .catch(function (error) { self.inserted[name] = failure(error); });
        },
        // Saves bytes the editor made (an export) to a file the user picks in the save panel;
        // the window's answer lands in `savedToFile`.
        saveToFile: function (name, filter, base64) {
            var self = this;
            self.savedToFile = undefined;
            return saveThroughPanel(name, filter, bytesOfBase64(base64))
                .then(function (answer) { self.savedToFile = answer; })
                .catch(function (error) { self.savedToFile = failure(error); });
        },
        // Copies media of the kevra: staged by the window for the clipboard, their staged
        // files (path and size) land in `clipboard`.
        copyMedia: function (urls) {
            var self = this;
            self.clipboard = undefined;
            return stageForClipboard(urls)
                .then(function (refs) { self.clipboard = refs; })
                .catch(function (error) { self.clipboard = failure(error); });
        },
        // The co-editing session as the editor reports it; each notice's answer lands in
        // `collab[route]`.
        collaborationStarted: function () { return notifyCollab('collab_multi_user_mode_activated/'); },
        collaboratorEntered: function () { return notifyCollab('collab_new_user_entered/'); },
        collaboratorLeft: function (userID) { return notifyCollab('collab_user_left/', formBody({ user_id: String(userID) })); },
        lastCollaboratorLeft: function () { return notifyCollab('collab_last_user_left/'); },
        collaborationConnection: function (online) {
            return notifyCollab(online ? 'collab_connection_online/' : 'collab_connection_offline/');
        },
        // A collaborator's change: the window must save the shared state.
        collaboratorChanged: function () { return notifyCollab('collab_save_needed/'); },
        // An asset a collaborator added, which the window keeps with the kevra.
        collaboratorAddedAsset: function (url) { return notifyCollab('collab_asset_added/', String(url), 'text/plain'); },
        // A collaborator's picture, as the editor shows it when they join: through the co-edit
        // service, which keeps it for every window. Its size lands in `collaboratorPicture`.
        showCollaboratorPicture: function (url) {
            var self = this;
            var image = new Image();
            image.onload = function () {
                self.collaboratorPicture = { width: image.naturalWidth, height: image.naturalHeight };
            };
            image.onerror = function () { self.collaboratorPicture = { error: 'no picture at ' + url }; };
            image.src = coeditURL(url);
            sidebar.appendChild(image);
        },
        // The editor's diagnostics: a legacy entry list and a structured line, each answer
        // (or failure) kept in `logged` under its kind.
        logLegacy: function (entries) {
            var logged = this.logged = this.logged || {};
            return postLegacyLog(entries)
                .then(function (answer) { logged.legacy = answer; })
                .catch(function (error) { logged.legacy = failure(error); });
        },
        logStructured: function (line) {
            var logged = this.logged = this.logged || {};
            return postStructuredLog(line)
                .then(function (answer) { logged.structured = answer; })
                .catch(function (error) { logged.structured = failure(error); });
        },
        // The user's settings as the service answers them, into `settings`.
        readSettings: function () {
            var self = this;
            self.settings = undefined;
            return readUserSettings()
                .then(function (settings) { self.settings = settings; })
                .catch(function (error) { self.settings = failure(error); });
        },
        // Switches one editor flag, then reads the settings again.
        setEditorFlag: function (name, on) {
            var self = this;
            self.settings = undefined;
            return writeEditorFlag(name, on)
                .then(readUserSettings)
                .then(function (settings) { self.settings = settings; })
                .catch(function (error) { self.settings = failure(error); });
        },
        // The styles of the interface language, into `styles`.
        listStyles: function () {
            var self = this;
            self.styles = undefined;
            return fetchStyleList()
                .then(function (styles) { self.styles = styles; })
                .catch(function (error) { self.styles = failure(error); });
        },
        // Applies one style's CSS to the page; what was applied lands in `appliedStyle`.
        applyStyle: function (id) {
            var self = this;
            self.appliedStyle = undefined;
            return fetchStyleCSS(id)
                .then(function (css) {
                    var element = document.getElementById('kevra-style');
                    if (!element) {
                        element = document.createElement('style');
                        element.id = 'kevra-style';
                        document.head.appendChild(element);
                    }
                    element.textContent = css;
                    self.appliedStyle = { id: String(id), css: css };
                })
                .catch(function (error) { self.appliedStyle = failure(error); });
        },
        // The show, in this stand-in, starts and ends when asked or, for the show the window
        // opened presenting, with Escape; the window follows it in and out of its present mode.
        showMode: environment.full_screen === true || environment.full_screen === 'true',
        showStep: 0,
        enterShowMode: function () {
            this.showMode = true;
            startShow();
            return report('didEnterShowMode');
        },
        leaveShowMode: function () {
            this.showMode = false;
            endShow();
            return report('didLeaveShowMode');
        },
        startRemotePresentation: function () {
            this.record('startRemotePresentation', arguments);
        },
        updateAudio: function (objectID, resourceID, url) {
            this.record('updateAudio', arguments);
        },
        updateImageOrVideo: function (objectID, resourceID, url) {
            this.record('updateImageOrVideo', arguments);
        },
        updateLogo: function (objectID, resourceID, url) {
            this.record('updateLogo', arguments);
        },
        // The user's insertion of a file, in this stand-in: its name and Base64 bytes. The
        // outcome lands in `inserted[name]`: the completion's answer, or `error`.
        insertMedia: function (name, base64) {
            var self = this;
            self.inserted = self.inserted || {};
            insertMedia(name, base64)
                .then(function (answer) {
                    self.inserted[name] = answer;
                })
                .catch(function (error) {
                    self.inserted[name] = { error: String(error && error.message || error) };
                });
        },
        // Creates a theme of the CSS as the editor does: the create token, then the form to
        // its URL. The service's answer lands in `theme`.
        createTheme: function (css) {
            var self = this;
            getJSON('/api/token/themeservice/create/', 'POST')
                .then(function (token) {
                    return call(token, formBody({ theme_asset_content: btoa(unescape(encodeURIComponent(css))) }));
                })
                .then(function (answer) { self.theme = answer; })
                .catch(function (error) { self.theme = { error: String(error && error.message || error) }; });
        },
        // The meeting token of the open kevra, into `meeting`.
        askMeetingToken: function () {
            var self = this;
            getJSON('/api/v1/token/' + encodeURIComponent(environment.kevra_id || '') + '/meeting/token/', 'POST')
                .then(function (token) { self.meeting = token; })
                .catch(function (error) { self.meeting = { error: String(error && error.message || error) }; });
        },
        // The text at a URL as the page gets it, into `fetched[url]`.
        fetchText: function (url) {
            var self = this;
            self.fetched = self.fetched || {};
            fetch(url)
                .then(function (response) { return response.text().then(function (text) { return response.ok ? text : 'status ' + response.status; }); })
                .then(function (text) { self.fetched[url] = text; })
                .catch(function (error) { self.fetched[url] = 'error ' + String(error && error.message || error); });
        },
        // The photo editor's image call: a script of the image service that hands the stored
        // image to the callback; the address goes encoded twice, as the photo editor sends it.
        // The answer lands in `photo`.
        loadPhotoEditorImage: function (url) {
            var self = this;
            var script = document.createElement('script');
            script.src = 'https://aviary_service/image?callback=document.main.photoLoaded&url=' + encodeURIComponent(encodeURIComponent(url));
            script.onerror = function () { self.photo = { error: 'not loaded' }; };
            document.head.appendChild(script);
        },
        photoLoaded: function (image) {
            this.photo = image;
        },
        // Converts a file as the editor does: relayed upload, start, status polls, finish.
        convertMedia: function (name, base64) {
            var self = this;
            self.converted = self.converted || {};
            convertMedia(name, base64)
                .then(function (answer) {
                    self.converted[name] = answer;
                })
                .catch(function (error) {
                    self.converted[name] = { error: String(error && error.message || error) };
                });
        }
    };
    document.main = editor;

    window.showOfflineSidebar = function () {
        showSidebar('offline', 'You are offline. Changes are kept on this computer.');
    };
    window.showConflictSidebar = function () {
        showSidebar('conflict', 'This kevra was changed elsewhere.');
    };
    window.hideSidebar = function () {
        sidebar.hidden = true;
    };

    function getJSON(url, method) {
        var headers = { 'Accept': 'application/json' };
        if (environment.csrf_token)
            headers['X-CSRFToken'] = environment.csrf_token;
        return fetch(url, { method: method || 'GET', headers: headers, credentials: 'include' }).then(function (response) {
            if (!response.ok)
                throw new Error('status ' + response.status + ' for ' + url);
            return response.json();
        });
    }

    // The envelope of a revision: four big-endian bytes of revision number, then the
    // document as one zlib stream (none for an empty document).
    function openEnvelope(buffer) {
        if (buffer.byteLength < 4)
            throw new Error('short envelope');
        var revision = new DataView(buffer).getUint32(0, false);
        if (buffer.byteLength === 4)
            return Promise.resolve({ revision: revision, xml: '' });
        var stream = new Blob([buffer.slice(4)]).stream().pipeThrough(new DecompressionStream('deflate'));
        return new Response(stream).text().then(function (xml) {
            return { revision: revision, xml: xml };
        });
    }

    function base64OfBytes(bytes) {
        var text = '';
        for (var i = 0; i < bytes.length; i += 0x8000)
            text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
        return btoa(text);
    }

    function tokenNamed(name) {
        return (editor.tokens || []).filter(function (t) { return t.name === name; })[0];
    }

    function postForm(token, fields) {
        var body = Object.keys(fields).map(function (key) {
            return encodeURIComponent(key) + '=' + encodeURIComponent(fields[key]);
        }).join('&');
        return fetch(token.url, {
            method: token.method,
            headers: { 'Content-Type': 'application/x-www-form-urlencoded', 'Authorization': token.header },
            body: body
        }).then(function (response) {
            if (!response.ok)
                throw new Error('status ' + response.status + ' for ' + token.url);
            return response.json();
        });
    }

    // Saves as the editor does: the XML deflated (zlib), in Base64, as one form field
    // posted to the write token's URL.
    function saveDocument(xml) {
        var write = tokenNamed('writepresentationtoken');
        if (!write)
            return Promise.reject(new Error('no write token'));
        var stream = new Blob([new TextEncoder().encode(xml)]).stream().pipeThrough(new CompressionStream('deflate'));
        return new Response(stream).arrayBuffer().then(function (compressed) {
            return postForm(write, { b64_zipped_xml_content: base64OfBytes(new Uint8Array(compressed)) });
        });
    }

    function drawPreview(width, height) {
        var canvas = document.createElement('canvas');
        canvas.width = width;
        canvas.height = height;
        var context = canvas.getContext('2d');
        context.fillStyle = '#2d6cdf';
        context.fillRect(0, 0, width, height);
        context.fillStyle = '#ffffff';
        // The whole title fits the picture: smaller type first, then an ellipsis at the smallest.
        var title = editor.title || '';
        var room = width * 0.8;
        var size = Math.round(height / 6);
        var smallest = Math.max(8, Math.round(height / 12));
        context.font = size + 'px sans-serif';
        while (size > smallest && context.measureText(title).width > room) {
            size -= 1;
            context.font = size + 'px sans-serif';
        }
        if (context.measureText(title).width > room) {
            var shown = Array.from(title);
            while (shown.length > 0 && context.measureText(shown.join('') + '\u2026').width > room)
                shown.pop();
            title = shown.join('') + '\u2026';
        }
        context.fillText(title, width / 10, height / 2);
        return canvas.toDataURL('image/png').split(',')[1];
    }

    // The previews after a save: a small and a large picture of the first view.
    function postPreviews() {
        var kevra = environment.kevra_id || '';
        return getJSON('/api/token/storage/' + encodeURIComponent(kevra) + '/write/preview/', 'POST')
            .then(function (token) {
                return postForm(token, { data_0: drawPreview(160, 120), data_3: drawPreview(320, 240) });
            });
    }

    function bytesOfBase64(base64) {
        var text = atob(base64);
        var bytes = new Uint8Array(text.length);
        for (var i = 0; i < text.length; ++i)
            bytes[i] = text.charCodeAt(i);
        return bytes;
    }

    function formBody(fields) {
        return Object.keys(fields).map(function (key) {
            return encodeURIComponent(key) + '=' + encodeURIComponent(fields[key]);
        }).join('&');
    }

    function checkedJSON(response, url) {
        if (!response.ok)
            throw new Error('status ' + response.status + ' for ' + url);
        return response.json();
    }

    function call(token, body, method) {
        var options = { method: method || token.method, headers: { 'Authorization': token.header } };
        if (options.method !== 'GET') {
            options.headers['Content-Type'] = 'application/x-www-form-urlencoded';
            options.body = body || '';
        }
        return fetch(token.url, options).then(function (response) { return checkedJSON(response, token.url); });
    }

    // Puts a file into the kevra as the editor does: the upload token, the upload's
    // initialisation at its URL, the multipart form to "upload_to" with the answer's
    // parameters, then the completion.
    function uploadMedia(name, base64) {
        var bytes = bytesOfBase64(base64);
        var init;
        return getJSON('/backend/upload/token/desktop/', 'POST')
            .then(function (token) {
                return call(token, formBody({ filename: name, size: String(bytes.length) }));
            })
            .then(function (answer) {
                init = answer;
                var form = new FormData();
                new URLSearchParams(answer.params || '').forEach(function (value, key) { form.append(key, value); });
                form.append('Filename', name);
                form.append('file', new Blob([bytes], { type: 'application/octet-stream' }), name);
                return fetch(answer.upload_to, { method: 'POST', body: form });
            })
            .then(function (response) { return checkedJSON(response, init.upload_to); })
            .then(function () { return call(init.success_hmac_token); });
    }

    function showImage(url) {
        return new Promise(function (resolve, reject) {
            var image = new Image();
            image.onload = function () { resolve(image); };
            image.onerror = function () { reject(new Error('no image at ' + url)); };
            image.src = url;
            canvas.appendChild(image);
        });
    }

    function insertMedia(name, base64) {
        return uploadMedia(name, base64).then(function (answer) {
            if (!/\.(png|jpe?g|gif)$/i.test(name))
                return answer;
            return showImage(answer.media_url).then(function (image) {
                answer.naturalWidth = image.naturalWidth;
                answer.naturalHeight = image.naturalHeight;
                return answer;
            });
        });
    }

    function convertMedia(name, base64) {
        var job;
        return uploadMedia(name, base64)
            .then(function (answer) { return call(answer.conversion_token); })
            .then(function (started) {
                job = started;
                var poll = function () {
                    // Status is asked with GET, whatever the token says.
                    return call(started.conversion_status_token, undefined, 'GET').then(function (status) {
                        return status.media_token ? status : poll();
                    });
                };
                return poll();
            })
            .then(function (status) { return call(status.media_token); })
            .then(function (finished) {
                finished.job = job.job_uuid;
                return finished;
            });
    }

    // Loads the kevra as the editor does: the storage tokens from the presentation service,
    // the document from the read token's URL, the title from the metadata.
    function load() {
        var kevra = environment.kevra_id || '';
        var api = '/api/v3/presentation/';
        var tokens;
        getJSON(api + 'token/storage/' + encodeURIComponent(kevra) + '/all/')
            .then(function (answer) {
                tokens = Array.isArray(answer) ? answer : [answer];
                var read = tokens.filter(function (t) { return t.name === 'readpresentationtoken'; })[0];
                if (!read)
                    throw new Error('no read token');
                return fetch(read.url, { method: read.method, headers: { 'Authorization': read.header } });
            })
            .then(function (response) {
                if (!response.ok)
                    throw new Error('status ' + response.status);
                return response.arrayBuffer();
            })
            .then(openEnvelope)
            .then(function (revision) {
                editor.documentXML = revision.xml;
                editor.revision = revision.revision;
                editor.tokens = tokens;
                return getJSON(api + encodeURIComponent(kevra) + '/');
            })
            .then(function (meta) {
                editor.title = meta.title || '';
                title.textContent = editor.title;
                canvas.textContent = editor.documentXML;
                showTexts();
                show(environment.default_mode === 'present' ? 'Presenting' : 'Editing');
                editor.loaded = true;
                if (editor.showMode)
                    startShow();
                report('didLoadViewer', { kevra: kevra, bytes: editor.documentXML.length });
            })
            .catch(function (error) {
                show('Could not load');
                editor.loadError = String(error && error.message || error);
                report('didFailToLoad', { reason: editor.loadError });
            });
    }

    // During a show the keys and clicks walk the path: Space, Right, Page Down and a click go
    // on, Left and Page Up back, Escape ends the show. Nothing typed reaches the document, so
    // presenting never changes the kevra. Outside a show they do nothing here.
    var showKeys = { ' ': 1, 'ArrowRight': 1, 'PageDown': 1, 'ArrowLeft': -1, 'PageUp': -1 };
    window.addEventListener('keydown', function (event) {
        if (!editor.showMode)
            return;
        if (event.key === 'Escape') {
            event.preventDefault();
            editor.leaveShowMode();
            return;
        }
        // Shortcuts with Ctrl or Alt stay the window's (File ▸ Close among them).
        if (event.ctrlKey || event.altKey || event.metaKey)
            return;
        event.preventDefault();
        if (showKeys[event.key])
            goToStep(editor.showStep + showKeys[event.key]);
    }, true);
    show_.addEventListener('mousedown', function (event) {
        if (!editor.showMode || event.button !== 0)
            return;
        event.preventDefault();
        goToStep(editor.showStep + 1);
    });

    load();
})();
