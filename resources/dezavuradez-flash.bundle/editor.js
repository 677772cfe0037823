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
        // The user's edit, in this stand-in: the document text replaced whole.
        setDocumentXML: function (xml) {
            this.documentXML = xml;
            canvas.textContent = xml;
        },
        save: function () {
            this.record('save', arguments);
            show('Saving…');
            var self = this;
            self.saved = false;
            saveDocument(self.documentXML)
                .then(function (answer) {
                    self.savedVersion = answer.version;
                    return postPreviews();
                })
                .then(function () {
                    self.saved = true;
                    show('Saved');
                })
                .catch(function (error) {
                    self.saveError = String(error && error.message || error);
                    show('Could not save');
                });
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
        context.font = Math.round(height / 6) + 'px sans-serif';
        context.fillText(editor.title || '', width / 10, height / 2);
        return canvas.toDataURL('image/png').split(',')[1];
    }

    // The previews after a save: a small and a large picture of the first view.
    function postPreviews() {
        var kevra = environment.kevra_id || '';
        return getJSON('/api/v3/presentation/token/storage/' + encodeURIComponent(kevra) + '/write/preview/')
            .then(function (token) {
                return postForm(token, { data_0: drawPreview(160, 120), data_3: drawPreview(320, 240) });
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
