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

    function report(eventName, extra) {
        if (typeof window.kevraHost !== 'function')
            return;
        var event = { eventName: eventName };
        if (extra !== undefined)
            event.extra = extra;
        window.kevraHost(JSON.stringify({ message: 'jsEvent', arguments: [event] }));
    }

    function show(text) {
        status.textContent = text;
    }

    function showSidebar(kind, text) {
        sidebar.dataset.kind = kind;
        sidebar.textContent = text;
        sidebar.hidden = false;
    }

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
        save: function () {
            this.record('save', arguments);
            show('Saving…');
        },
        closeEditor: function () {
            this.record('closeEditor', arguments);
            show('Closing…');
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

    function getJSON(url) {
        var headers = { 'Accept': 'application/json' };
        if (environment.csrf_token)
            headers['X-CSRFToken'] = environment.csrf_token;
        return fetch(url, { headers: headers, credentials: 'include' }).then(function (response) {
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
                show(environment.default_mode === 'present' ? 'Presenting' : 'Editing');
                editor.loaded = true;
                report('didLoadViewer', { kevra: kevra, bytes: editor.documentXML.length });
            })
            .catch(function (error) {
                show('Could not load');
                editor.loadError = String(error && error.message || error);
                report('didFailToLoad', { reason: editor.loadError });
            });
    }

    load();
})();
