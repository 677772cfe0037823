// What the application reads and rewrites of a document-model document: its media assets,
// fonts, sound facts and content hash, and the rewrite with uploaded media. Needs
// kdom-converter-app.js (the XML reader and writer) loaded first.

function parseXmlToKevraDom(text) {
    return { kevra: kdomXml.parse(text) };
}

// FNV-1a over the UTF-16 code units of the written document, as 8 hexadecimal digits.
function kdomContentHash(kevra) {
    var text = kdomXml.write(kevra);
    var hash = 0x811c9dc5;
    for (var i = 0; i < text.length; ++i) {
        hash ^= text.charCodeAt(i);
        hash = Math.imul(hash, 0x01000193) >>> 0;
    }
    return ('0000000' + hash.toString(16)).slice(-8);
}

// The string value of a field: <name><string value="…"/></name>; null when missing.
function kdomStringField(node, name) {
    var field = kdomXml.elements(node, name)[0];
    var value = field ? kdomXml.elements(field, 'string')[0] : null;
    return value ? kdomXml.attr(value, 'value') : null;
}

function kdomSetStringField(node, name, value) {
    var at = -1;
    for (var i = 0; i < node.children.length; ++i) {
        if (node.children[i].name === name)
            at = i;
    }
    if (value === null || value === undefined) {
        if (at >= 0)
            node.children.splice(at, 1);
        return;
    }
    var field = kdomFields.string(name, String(value));
    if (at >= 0)
        node.children[at] = field;
    else
        node.children.push(field);
}

function kdomIntField(node, name, fallback) {
    var field = kdomXml.elements(node, name)[0];
    var value = field ? kdomXml.elements(field, 'int')[0] : null;
    var number = value ? parseInt(kdomXml.attr(value, 'value'), 10) : NaN;
    return isFinite(number) ? number : fallback;
}

// Every media-carrying element with the asset kind it reports under, in document order.
function kdomMediaElements(kevra) {
    var found = [];
    // <backgroundSound><sound>…</sound></backgroundSound>; a step's <sound><sound>…</sound></sound>.
    function sound(field) {
        var record = field ? kdomXml.elements(field, 'sound')[0] : null;
        if (record)
            found.push({ kind: 'sound', node: record });
    }
    kdomXml.elements(kevra, 'backgroundSound').forEach(sound);
    kdomXml.elements(kevra, 'logo').forEach(function (holder) {
        kdomXml.elements(holder, 'logo').forEach(function (node) { found.push({ kind: 'logo', node: node }); });
    });
    kdomXml.elements(kevra, 'background').forEach(function (holder) {
        kdomXml.elements(holder, 'background').forEach(function (background) {
            kdomXml.elements(background, 'layers').forEach(function (layers) {
                kdomXml.elements(layers, 'array').forEach(function (array) {
                    kdomXml.elements(array).forEach(function (layer) {
                        if (layer.name === 'backgroundImage')
                            found.push({ kind: 'image', node: layer });
                        else if (layer.name === 'backgroundSwfGraphics')
                            found.push({ kind: 'swf', node: layer });
                    });
                });
            });
        });
    });
    kdomXml.elements(kevra, 'zObjects').forEach(function (holder) {
        kdomXml.elements(holder, 'array').forEach(function (array) {
            kdomXml.elements(array).forEach(function (object) {
                if (object.name === 'zImage')
                    found.push({ kind: 'image', node: object });
                else if (object.name === 'zPdf')
                    found.push({ kind: 'pdf', node: object });
                else if (object.name === 'zSwfGraphics')
                    found.push({ kind: 'swf', node: object });
                else if (object.name === 'zVideo')
                    found.push({ kind: kdomStringField(object, 'videoType') === 'youtube' ? 'video/youtube' : 'video/video', node: object });
            });
        });
    });
    kdomXml.elements(kevra, 'path').forEach(function (holder) {
        kdomXml.elements(holder, 'array').forEach(function (array) {
            kdomXml.elements(array).forEach(function (step) { sound(kdomXml.elements(step, 'sound')[0]); });
        });
    });
    return found;
}

function kdomHasPathSound(kevra) {
    return kdomXml.elements(kevra, 'path').some(function (holder) {
        return kdomXml.elements(holder, 'array').some(function (array) {
            return kdomXml.elements(array).some(function (step) {
                var s = kdomXml.elements(step, 'sound')[0];
                return !!(s && kdomXml.elements(s, 'sound').length);
            });
        });
    });
}

function getKevraInfo(kevra) {
    var assets = {};
    var pdfs = {};
    kdomMediaElements(kevra).forEach(function (entry) {
        var node = entry.node;
        var asset = {
            objectId: kdomStringField(node, 'id'),
            onlineAssetId: kdomStringField(node, 'onlineAssetId'),
            onlineAssetUrl: kdomStringField(node, 'onlineAssetUrl')
        };
        if (entry.kind === 'pdf') {
            // One asset per PDF, with every page the document shows of it.
            var key = asset.onlineAssetUrl || asset.onlineAssetId || asset.objectId;
            var page = kdomIntField(node, 'pageNumber', 1);
            if (pdfs[key]) {
                if (pdfs[key].pageNumbers.indexOf(page) < 0)
                    pdfs[key].pageNumbers.push(page);
                return;
            }
            asset.pageNumbers = [page];
            pdfs[key] = asset;
        }
        (assets[entry.kind] = assets[entry.kind] || []).push(asset);
    });

    var fonts = [];
    kdomXml.elements(kevra, 'documentStyle').forEach(function (holder) {
        kdomXml.elements(holder, 'documentStyle').forEach(function (style) {
            kdomXml.elements(style, 'fontFamilies').forEach(function (families) {
                kdomXml.elements(families, 'array').forEach(function (array) {
                    kdomXml.elements(array, 'fontFamily').forEach(function (family) {
                        kdomXml.elements(family, 'fontFaces').forEach(function (faces) {
                            kdomXml.elements(faces, 'array').forEach(function (faceArray) {
                                kdomXml.elements(faceArray, 'fontFace').forEach(function (face) {
                                    var source = kdomStringField(face, 'fontSrc');
                                    if (source)
                                        fonts.push(source);
                                });
                            });
                        });
                    });
                });
            });
        });
    });

    var background = kdomXml.elements(kevra, 'backgroundSound')[0];
    return {
        fonts: fonts,
        hasBackgroundSound: !!(background && kdomXml.elements(background, 'sound').length),
        hasVoiceOver: kdomHasPathSound(kevra),
        brioContentHash: kdomContentHash(kevra),
        mediaAssets: assets
    };
}

// Writes uploaded media into the document: every medium whose reference (its URL, or a
// YouTube video's id) is a key of the JSON object takes that entry's URL and resource id.
function updateUploadedMediaEntities(kevra, mediaJSON) {
    var media = JSON.parse(mediaJSON);
    kdomMediaElements(kevra).forEach(function (entry) {
        var node = entry.node;
        var reference = entry.kind === 'video/youtube' ? kdomStringField(node, 'onlineAssetId') : kdomStringField(node, 'onlineAssetUrl');
        if (reference === null || !Object.prototype.hasOwnProperty.call(media, reference))
            return;
        var update = media[reference];
        if (entry.kind !== 'video/youtube')
            kdomSetStringField(node, 'onlineAssetUrl', update.Url);
        kdomSetStringField(node, 'onlineAssetId', update.ResourceId);
    });
    return { xml: kdomXml.write(kevra), contentHash: kdomContentHash(kevra) };
}
